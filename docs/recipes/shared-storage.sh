parallel --plus --sshloginfile hosts -j 1 --retries "$(wc -l < hosts)" \
  --tag --wd "$PWD" morvelant-stream 1920 1080 ::: *.yuv
