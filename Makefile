# make run    build (Release) and start torvek on this terminal
# make check  install what is missing, build, and run every test
BUILD   ?= build
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local

.PHONY: run check deps build install clean

run:
	@test -f $(BUILD)-release/CMakeCache.txt || cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DTORVEK_TESTS=OFF -DTORVEK_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-release --target torvek -j $(JOBS) >/dev/null
	@$(BUILD)-release/torvek

deps:
	@tools/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install:
	cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DTORVEK_TESTS=OFF -DTORVEK_BENCH=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD)-release --target torvek -j $(JOBS)
	cmake --install $(BUILD)-release

clean:
	rm -rf $(BUILD) $(BUILD)-release $(BUILD)-asan
