# The whole suite when GoogleTest was not found at configure time.
message(FATAL_ERROR "The tests were not built, as GoogleTest was not found: install it "
                    "(Debian: apt-get install libgtest-dev) and configure again")
