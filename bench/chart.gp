# Bar chart of the benchmark's throughput, one bar per reader, coloured by layout.
# Called by bench/run: gnuplot -e "input='times.tsv'; output='chart.png'; records='1000000'" bench/chart.gp
set terminal pngcairo size 1400,650 font "sans,10" noenhanced
set output output
set datafile separator "\t"
set title sprintf("Reading %s records: throughput (MB/s, higher is better, logarithmic scale)", records)
set style fill solid 0.85 border -1
set boxwidth 0.7
set xtics rotate by -35 scale 0 nomirror
set ytics nomirror
set grid ytics mytics
# Logarithmic, so that the line-splitting floor does not flatten the field readers' bars.
set logscale y
set yrange [5:*]
set ylabel "MB/s"
set key top right
set bmargin 11
set rmargin 8
colour(layout) = layout eq "delimited" ? 0x3366cc : layout eq "columns" ? 0xdd7722 : \
                 layout eq "longtext" ? 0x339944 : layout eq "numbers" ? 0x9944aa : 0xaa3333
plot input using 0:3:(colour(strcol(2))):xtic(1) with boxes lc rgb variable notitle, \
     '' using 0:3:(sprintf("%.0f", $3)) with labels offset 0,0.7 notitle, \
     NaN with boxes lc rgb 0x3366cc title "delimited layout", \
     NaN with boxes lc rgb 0xdd7722 title "column layout", \
     NaN with boxes lc rgb 0x339944 title "long-text layout", \
     NaN with boxes lc rgb 0x9944aa title "32-number layout", \
     NaN with boxes lc rgb 0xaa3333 title "24-column layout"
