printf '%s\0' *.yuv | xargs -0 -P 2 -n 1 morvelant-stream 1920 1080
