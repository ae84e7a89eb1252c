set multiplot layout 2, 1 title "A parameter set changes a controller's tuning during the run"
set lmargin 10
set yrange [-0.2:1.4]
plot data using "t":"setpoint" title "set-point", data using "t":"value" title "plant"
set xlabel "time (s)"
set yrange [0:7]
plot data using "t":"K" title "K" linetype 3, data using "t":"Ti" title "Ti (s)" linetype 4
unset multiplot
