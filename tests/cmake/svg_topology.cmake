tarvolin_test(unit_svg_topology SOURCES unit/svg_topology_test.cpp unit/svg_site_groups_test.cpp
  DEPS tarvolin_svg LABELS unit)
