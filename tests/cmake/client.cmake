tarvolin_test(unit_client_checks SOURCES unit/client_checks_test.cpp DEPS tarvolin_client LABELS unit)
tarvolin_test(unit_body_reader SOURCES unit/body_reader_test.cpp DEPS tarvolin_client LABELS unit)

# The test peers: an HTTPS server (cpp-httplib with OpenSSL support), openssl s_server, nginx
# and a raw socket server that answers with TLS records of its own.
if(TARGET tarvolin_issuer)
  tarvolin_test(integration_client
    SOURCES integration/client_test.cpp integration/client_peers.cpp integration/raw_tls_peer.cpp
    DEPS tarvolin_client tarvolin_issuer tarvolin_logs tarvolin::httplib
         OpenSSL::SSL OpenSSL::Crypto
    LABELS integration)
endif()
