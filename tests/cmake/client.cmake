tarvolin_test(unit_client_checks SOURCES unit/client_checks_test.cpp DEPS tarvolin_client LABELS unit)

# The test peers: an HTTPS server (Debian ships cpp-httplib compiled, with
# OpenSSL support), openssl s_server and nginx.
if(TARGET tarvolin_issuer)
  pkg_check_modules(CLIENT_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  tarvolin_test(integration_client
    SOURCES integration/client_test.cpp integration/client_peers.cpp
    DEPS tarvolin_client tarvolin_issuer tarvolin_logs PkgConfig::CLIENT_TEST_HTTPLIB
         OpenSSL::SSL OpenSSL::Crypto
    LABELS integration)
endif()
