# The two commands of the README:
#   make demo   build everything and show what the updater carries
#   make test   install what is missing, build both targets, run every test
# `make` alone builds both targets.

SHELL := /bin/bash
JOBS ?= 2
BUILD := build
# The package source folder to embed (README.md, "Package source folders");
# PACKAGE_SRC is its older name.
PACKAGE ?= $(or $(PACKAGE_SRC),samples/package-10.32)
PACKAGE_OUT := $(BUILD)/package

.PHONY: all deps host win32 package machines demo test test-host test-wine bench clean

all: host win32 machines

deps:
	@./scripts/install-deps.sh

host: deps
	@cmake --preset host >/dev/null
	@cmake --build --preset host -j $(JOBS)

package: host
	@UPD_BIN_DIR=$(BUILD)/bin ./scripts/make-package.sh $(PACKAGE) $(PACKAGE_OUT)

# The sample installed machines (samples/machines): drive_c/ of each is made
# from its drive_c.attributes; machines whose inputs did not change are skipped.
machines: host
	@$(BUILD)/bin/samplegen --machines samples/machines samples/package-10.32/uplist.ini

win32: deps package
	@cmake --preset win32 -DUPD_PACKAGE_DIR=$(abspath $(PACKAGE_OUT)) >/dev/null
	@cmake --build --preset win32 -j $(JOBS) --target VariridaUpdate conformance_tests engine_run

demo: all
	@echo "== What the updater carries: upkit inspect $(BUILD)/bin/VariridaUpdate.exe"
	@$(BUILD)/bin/upkit inspect $(BUILD)/bin/VariridaUpdate.exe
	@echo "== Does the package it carries hold together: upkit verify $(BUILD)/bin/VariridaUpdate.exe"
	@$(BUILD)/bin/upkit verify $(BUILD)/bin/VariridaUpdate.exe

test: all
	@./scripts/run-tests.sh

bench: deps
	@cmake --preset host -DUPD_BUILD_BENCH=ON >/dev/null
	@cmake --build --preset host -j $(JOBS) --target szdd_bench machine_folder_bench install_pass_bench upkit
	@$(BUILD)/bin/szdd_bench
	@$(BUILD)/bin/machine_folder_bench
	@$(BUILD)/bin/install_pass_bench

clean:
	rm -rf $(BUILD)
