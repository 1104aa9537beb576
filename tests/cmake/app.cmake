# The application core. Every suite here runs threads against each other, so
# all carry the one label "concurrency", which the ThreadSanitizer build runs
# (a second label would be split off by the test discovery).
tarvolin_test(unit_poller SOURCES unit/poller_test.cpp DEPS tarvolin_app LABELS concurrency)
if(TARGET tarvolin_issuer)
  tarvolin_test(unit_app SOURCES unit/app_test.cpp DEPS tarvolin_app tarvolin_issuer
                LABELS concurrency)
endif()
if(TARGET tarvolin_sim)
  tarvolin_test(integration_app SOURCES integration/app_sim_test.cpp
                DEPS tarvolin_app tarvolin_sim tarvolin_issuer tarvolin_logs
                LABELS concurrency)
endif()
# The App against servers that are not the cluster: openssl s_server and a
# raw TLS peer, started with posix_spawn and POSIX sockets like the client's
# peers, so on Linux only.
if(TARGET tarvolin_issuer AND NOT WIN32)
  tarvolin_test(integration_app_peers
                SOURCES integration/app_peers_test.cpp integration/client_peers.cpp
                        integration/raw_tls_peer.cpp
                DEPS tarvolin_app tarvolin_issuer tarvolin::httplib LABELS concurrency)
endif()
# The session alone, against a fake cluster and a fake host.
tarvolin_test(unit_session SOURCES unit/session_test.cpp DEPS tarvolin_app LABELS concurrency)
