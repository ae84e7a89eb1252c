# Position, velocity and acceleration, each in the colour of the move that is active.
set multiplot layout 3, 1 margins 0.09, 0.98, 0.07, 0.94 spacing 0, 0.05 title "Three blended moves on one axis"
set autoscale xfix
set offsets 0, 0, graph 0.05, graph 0.05
set key left top
set format x ""

do for [quantity in "position velocity acceleration"] {
    set ylabel quantity
    if (quantity eq "acceleration") {
        set format x "%g"
        set xlabel "time / s"
    }
    plot data using "t":quantity linewidth 1 linecolor rgb "#909090" notitle, \
        for [move = 1:3] name = word("approach feed runOut", move) \
            data using "t":(column(name) > 0 ? column(quantity) : NaN) linetype move title name
    unset key
}
unset multiplot
