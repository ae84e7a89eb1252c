# The path and the speed along it, each in the colour of the command that is active.
commands = "bottom right top left arc"
whileActive(move, value) = column(word(commands, move)) > 0 ? value : NaN
set multiplot title "A rounded rectangle of blended lines and an arc"

set origin 0, 0.36
set size ratio -1 1, 0.6
set xlabel "x"
set ylabel "y"
set offsets 5, 5, 5, 5
set key center center
plot for [move = 1:5] data using "x":(whileActive(move, column("y"))) linetype move title word(commands, move)

set origin 0, 0
set size noratio 1, 0.36
set xlabel "time / s"
set ylabel "path speed"
set offsets 0, 0, 5, 0
set autoscale xfix
unset key
plot for [move = 1:5] data using "t":(whileActive(move, sqrt(column("vx")**2 + column("vy")**2))) linetype move
unset multiplot
