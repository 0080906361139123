streams=(*.yuv) && sbatch --array=0-$((${#streams[@]} - 1)) convert.sbatch
