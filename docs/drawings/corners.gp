# The corner of corners.toml in each TransitionMode: the path near the corner, and the speed along it.
modes = "0 1 3 4"
titles = "'0, Buffered: a stop at the corner' '1: the next starts as this one slows' '3: a curve 20 from the corner' '4: a curve that passes the corner at 2'"
set multiplot title "One corner, four ways to take it (TransitionMode)"

set origin 0, 0.4
set size ratio -1 1, 0.6
set xlabel "x"
set ylabel "y"
set xrange [60:110]
set yrange [-5:30]
set key outside right
plot for [i = 1:4] data using "x".word(modes, i):"y".word(modes, i) linetype i title word(titles, i)

set origin 0, 0
set size noratio 1, 0.4
set xrange [*:*]
set yrange [*:*]
set autoscale xfix
set xlabel "time / s"
set ylabel "path speed"
unset key
speed(m) = sqrt(column("vx".m)**2 + column("vy".m)**2)
plot for [i = 1:4] data using "t":(speed(word(modes, i))) linetype i
unset multiplot
