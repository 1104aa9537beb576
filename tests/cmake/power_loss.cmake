# Crash tests: a child process is killed at each step of every file write
# (settings, vault, action journal, log rotation) and the files must open
# to their old or their new content.
tarvolin_test(integration_power_loss SOURCES integration/power_loss_test.cpp
              DEPS tarvolin_app tarvolin_vault tarvolin_actions tarvolin_logs tarvolin_platform
              LABELS integration)
