set multiplot layout 2, 1 title "A PID loop around a second-order plant follows a set-point program"
set lmargin 10
set ylabel "above ambient (K)"
plot data using "t":"setpoint" title "set-point", data using "t":"temperature" title "oven"
set xlabel "time (s)"
set ylabel "heater power (%)"
set yrange [-5:105]
plot data using "t":"power" notitle linetype 3
unset multiplot
