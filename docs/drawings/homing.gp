# The commanded positions of homing.toml over time: bold while the homing searches, thin once it is done.
modes = "1 2 6"
titles = "'1: the home switch, from -20 down' '2: the negative limit switch, from -40 down' '6: a hard stop at -30'"
set title "Homing in the negative direction, in three modes"
set xlabel "time / s"
set ylabel "commanded position (the drive's own coordinate)"
set autoscale xfix
set yrange [-50:5]
set key left bottom
set arrow from graph 0, first -20 to graph 1, first -20 nohead dashtype 2 linecolor rgb "#0072b2"
set arrow from graph 0, first -40 to graph 1, first -40 nohead dashtype 2 linecolor rgb "#d55e00"
set arrow from graph 0, first -30 to graph 1, first -30 nohead dashtype 2 linecolor rgb "#009e73"
set label "1 and 2 pass the edge, brake, and come back onto it" at 1.35, -23 left
set label "6 stops dead where the torque passes the limit" at 0.95, -32 left
homing(m) = column("done".m) > 0 ? NaN : column("position".m)
done(m) = column("done".m) > 0 ? column("position".m) : NaN
plot for [i = 1:3] data using "t":(homing(word(modes, i))) linetype i title word(titles, i), \
    for [i = 1:3] data using "t":(done(word(modes, i))) linetype i linewidth 0.7 notitle
