tarvolin_test(unit_certificates SOURCES unit/certificates_test.cpp
  DEPS tarvolin_certificates tarvolin_issuer nlohmann_json::nlohmann_json LABELS unit)
tarvolin_test(unit_issuer SOURCES unit/issuer_test.cpp
  DEPS tarvolin_issuer OpenSSL::Crypto nlohmann_json::nlohmann_json LABELS unit)
