tarvolin_test(unit_requests_events SOURCES unit/requests_events_test.cpp
  DEPS tarvolin_pages tarvolin_assets LABELS unit)
