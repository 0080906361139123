parallel --plus --sshloginfile hosts -j 1 --retries "$(wc -l < hosts)" \
  --ssh 'ssh -o BatchMode=yes -o ConnectTimeout=20 -o ServerAliveInterval=10 -o ServerAliveCountMax=3' \
  --tag --wd "$PWD" morvelant-stream 1920 1080 ::: *.yuv
