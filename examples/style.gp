# The look of every plot. An example's own script follows, and draws the columns of `data` by their names.
set terminal pngcairo size 960, 720 font "sans,10" noenhanced
set output picture
set datafile separator ","
set datafile columnheaders
set grid linecolor rgb "#d0d0d0"
set border 3 linecolor rgb "#606060"
set tics nomirror
set style data lines
set linetype 1 linewidth 2 linecolor rgb "#0072b2"
set linetype 2 linewidth 2 linecolor rgb "#d55e00"
set linetype 3 linewidth 2 linecolor rgb "#009e73"
set linetype 4 linewidth 2 linecolor rgb "#cc79a7"
set linetype 5 linewidth 2 linecolor rgb "#e69f00"
set linetype 6 linewidth 2 linecolor rgb "#56b4e9"
