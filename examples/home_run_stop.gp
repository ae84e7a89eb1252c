# The motion in the colour of the command that is active, and the axis's state below it.
set multiplot layout 3, 1 margins 0.14, 0.98, 0.07, 0.94 spacing 0, 0.05 title "Home, run and stop"
set autoscale xfix
set offsets 0, 0, graph 0.05, graph 0.05
set key left top
set format x ""

active(command, quantity) = column(command) > 0 ? column(quantity) : NaN
do for [quantity in "position velocity"] {
    set ylabel quantity
    plot data using "t":quantity linewidth 1 linecolor rgb "#909090" notitle, \
        data using "t":(active("home", quantity)) linetype 1 title "MC_Home", \
        data using "t":(active("run", quantity)) linetype 2 title "MC_MoveVelocity", \
        data using "t":(active("stop", quantity)) linetype 3 title "MC_Stop"
    unset key
}

unset ylabel
set format x "%g"
set xlabel "time / s"
set ytics ("Standstill" 1, "Homing" 2, "ContinuousMotion" 4, "Stopping" 7)
plot data using "t":"state" with steps linewidth 2 linecolor rgb "#606060"
unset multiplot
