parallel --plus --sshloginfile hosts -j 1 --retries "$(wc -l < hosts)" \
  --ssh 'bash -c "export SHELL=\$BASH; a=\"\$*\"; eval \"\${a#* -- }\"" here' morvelant-stream 1920 1080 {} {sshlogin} ::: *.yuv
