# The blade's speed against the conveyor's, the knife's angle, and where on the conveyor each cut falls.
set multiplot layout 3, 1 margins 0.09, 0.98, 0.07, 0.94 spacing 0, 0.05 title "A rotary knife, cammed to a conveyor"
set xrange [0:3.6]
set format x ""
set key left top horizontal
millimetresPerDegree = 200.0 / 360

set ylabel "speed / (mm/s)"
set yrange [0:700]
plot data using "t":"conveyorVelocity" title "conveyor", \
    data using "t":(column("knifeVelocity") * millimetresPerDegree) title "blade"

set ylabel "knife / degrees"
set yrange [0:440]
set ytics 90
plot data using "t":"knife" linetype 2 notitle, \
    data using "t":(column("shifting") > 0 ? column("knife") : NaN) linetype 3 title "during the phase shift"

set ylabel "conveyor / mm"
set yrange [0:1800]
set ytics 300
set format x "%g"
set xlabel "time / s"
atCut(value) = column("cut") > 0 ? value : NaN
plot data using "t":"conveyor" notitle, \
    data using "t":(atCut(column("conveyor"))) with points pointtype 7 linetype 2 title "cut", \
    data using "t":(atCut(column("conveyor"))):(sprintf("%.0f", floor(column("conveyor")))) with labels offset 0, 1 notitle
unset multiplot
