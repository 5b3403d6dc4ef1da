#!/usr/bin/env bash
# Prints the bridge benchmark's figures: a flood of command calls and open() of an overlong address.
# Usage: bench/bridge/run.sh [--runs N]; see bench/run_variant.sh for the build.
exec bash "$(dirname "$0")/../run_variant.sh" bridge "$@"
