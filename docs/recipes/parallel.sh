parallel -j 2 morvelant-stream 1920 1080 ::: *.yuv
