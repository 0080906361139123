#!/bin/bash
#SBATCH --cpus-per-task=1 --requeue --open-mode=append
streams=(*.yuv)
exec morvelant-stream 1920 1080 "${streams[SLURM_ARRAY_TASK_ID]}"
