set title "What the web page did to the plant"
set xlabel "time (s)"
set yrange [-1.1:1.1]
plot data using "t":"drive" title "slider", data using "t":"plant" title "plant"
