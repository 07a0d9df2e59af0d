# The two commands: `make run` plays the game, `make test` runs every test. Both install what a
# fresh Debian 12 machine lacks first (as root), then build.
.PHONY: run test build setup
run:
	@scripts/run.sh
test:
	scripts/test.sh
build:
	scripts/setup.sh && scripts/build.sh
setup:
	scripts/setup.sh
