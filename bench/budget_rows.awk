# What bench/count_instructions.sh printed for a build, as rows of
# bench/budgets.txt:
#   awk -v processor=PROCESSOR -v build=BUILD -f bench/budget_rows.awk FIGURES
# PROCESSOR is the build's CMAKE_SYSTEM_PROCESSOR and BUILD "release" or
# "distribution", as bench/check_budgets.sh takes them; each row is named,
# as that check names it, for the form of the first figure (the upsampler
# the build chooses), and its budget is the counted figure.
NR == 1 { split($1, first, "/"); who = processor "/" first[1] }
NF == 2 { printf "%-13s %-12s %-18s %s\n", who, build, $1, $2 }
