# make run: install what is missing, build, start Vastel.
# make test: install what is missing, build, run every test, then the unit and GUI tests once more
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
BUILD      ?= build
ASAN_BUILD ?= build-asan
GENERATOR  := -G Ninja

.PHONY: all setup build run test test-asan bench install clean

all: build

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

run: build
	./$(BUILD)/vastel

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j 4
	$(MAKE) test-asan

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVASTEL_SANITIZE=ON
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j 4

bench: build
	./$(BUILD)/bench/socket_flood
	./$(BUILD)/bench/window_flood

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
