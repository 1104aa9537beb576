// Writes the first inputs of the fuzz targets into <dir>/<target>/: every
// wire record empty and filled, access certificates issued by the simulated
// cluster's issuer as PEM texts, DER and PKCS#12 bundles of every scheme, the
// stored forms of the vault and the journal, and small locale tables cut from
// the embedded ones. Run at build time; the output depends on nothing else.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "actions/journal.h"
#include "assets/embedded.h"
#include "certificates/pem_blocks.h"
#include "certificates/source.h"
#include "i18n/translator.h"
#include "inputs.h"
#include "issuer/issuer.h"
#include "vault/data.h"
#include "wire_records.h"

using namespace tarvolin;
namespace fs = std::filesystem;

namespace {

fs::path gOut;

[[noreturn]] void Die(std::string_view what) {
  std::fprintf(stderr, "fuzz seeds: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

template <class T>
T Must(Result<T> r, std::string_view what) {
  if (!r) Die(std::string(what) + ": " + r.error().message());
  return std::move(*r);
}

void Seed(std::string_view target, std::string_view name, std::string_view bytes) {
  const fs::path dir = gOut / target;
  fs::create_directories(dir);
  std::FILE* f = std::fopen((dir / name).c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) Die(name);
  std::fclose(f);
}

TimePoint Day(int y, unsigned m, unsigned d) {
  return TimePoint(std::chrono::sys_days(std::chrono::year(y) / m / d).time_since_epoch());
}

// ---- wire records ----------------------------------------------------------

template <class T>
char WireSelector() {
  size_t found = fuzz::kWireRecordCount;
  for (size_t i = 0; i < fuzz::kWireRecordCount; ++i) {
    fuzz::VisitWireRecord(i, [&]<class U>(const U&) {
      if constexpr (std::is_same_v<U, T>) found = i;
    });
  }
  return static_cast<char>(found);
}

template <class T>
void Wire(std::string_view name, std::string_view json) {
  Must(model::Parse<T>(json), name);
  Seed("wire", name, WireSelector<T>() + std::string(json));
}

constexpr std::string_view kKerberos = R"({"state":"kinit_failed","principal":"HTTP/lb1@EX.COM",
  "spn":"HTTP/proxy.ex.com","keytab":"/etc/krb5.keytab","keytab_kvnos":[3,4],"kdc_kvno":5,
  "account":"svc-proxy","machine_account":"LB1$","detail":"kinit: bad","helper_error":"ticket expired",
  "helper_error_at_ms":1699999999000,"checked_at_ms":1700000000000,"reported_at_ms":1700000000100})";

constexpr std::string_view kNode = R"({"id":1,"name":"proxy-paris","address":"10.0.0.5","port":3128,
  "site":"Paris","state":"up","state_reason":"L7OK","admin_state":"ready","configured_enabled":true,
  "weight":100,"agent":{"reply":"up 42%","load_pct":42.5,"cpu_pct":30,"users":17,"reported_at_ms":1700000000000},
  "sessions_current":12,"requests_rate":3.5,"requests_total":123456789012,"bytes_in_rate":1024.5,
  "bytes_out_rate":2048,"rate_window_ms":10000,"latency_ms":1.75,"total_bytes":9876543210,
  "last_check":{"status":"L7OK","duration_ms":3,"age_s":2},"ad_emergency":true,"kerberos":null})";

void WireSeeds() {
  for (size_t i = 0; i < fuzz::kWireRecordCount; ++i) {
    fuzz::VisitWireRecord(i, [&]<class T>(const T& empty) {
      Seed("wire", "empty-" + std::to_string(i), std::string(1, static_cast<char>(i)) + model::Encode(empty));
    });
  }
  const std::string summary =
      R"({"observed_at_ms":1700000000123,"load_balancer":{"name":"lb1","listen":"0.0.0.0:3128",
    "vip":"10.0.0.100","role":"master",
    "failover":{"enabled":true,"active_owner":"lb1","peer":"lb2","peer_reachable":true},
    "health":"partial","health_reason":"one node down","algorithm":"leastconn","uptime_s":86400,
    "current_connections":42,"sessions_rate":12.5,"bytes_in_rate":1000.25,"bytes_out_rate":2000.5,
    "rate_window_ms":10000,"nic_speed_mbps":1000,"cpu_pct":7.5,"mem_used_mb":512,"mem_total_mb":4096,
    "latency_ms":1.25,"kerberos":)" + std::string(kKerberos) + R"(,"it_charter":true},"nodes":[)" +
      std::string(kNode) + R"(],"status_bar":{"cluster_health_pct":66.5,"active_sockets":120}})";
  Wire<model::Summary>("summary", summary);
  Wire<model::Session>("session", R"({"api_version":3,"username":"ops","rights":["read","actions"],
    "cluster":{"name":"prod","hostname":"lb1.ex.com","pelorin_version":"4.2","haproxy_version":"2.8"},
    "server_time_ms":1700000000000,"features":["events","node_metrics"]})");
  const std::string history = R"({"range":"6h","step_s":60,"from_ms":1000,"to_ms":2000,
    "nodes":[{"id":7,"name":"n7","points":[
      {"ts_ms":1000,"bytes_per_s":1.5,"hits":4,"avg_response_ms":20.5,"active_conns":3,"load_pct":40},
      {"ts_ms":2000,"bytes_per_s":null,"hits":null,"avg_response_ms":null,"active_conns":null,"load_pct":null}]}],
    "load_balancer":{"points":[{"ts_ms":1000,"bytes_in_per_s":10,"bytes_out_per_s":20.5,"connections":5,
      "latency_ms":null}]}})";
  Wire<model::History>("history", history);
  Wire<model::Settings>("settings", R"({"sections":[{"id":"auth","items":[
    {"id":"kerberos","enabled":false,"params":[{"key":"realm","value":"EX.COM"},
     {"key":"mode","value":"strict","translate":true}]},{"id":"cache","params":[]}]}]})");
  Wire<model::NodeMetricsPage>("node-metrics", R"({"node_id":4,"available":true,"report":{"node_id":4,
    "collected_at":1700000000,"received_at":1700000001,"agent_version":"1.2","squid_version":"6.6",
    "uptime_s":3600.5,"clients":10,"users":8,"ips":9,"peak_clients":20,"requests_per_s":5.5,"errors_per_s":0.25,
    "requests_total":1000,"client_in_bps":100,"client_out_bps":200,"server_in_bps":300,"hit_pct_5min":10,
    "hit_pct_60min":11,"byte_hit_pct_5min":12,"byte_hit_pct_60min":13,"mem_cache_used_pct":14,
    "disk_cache_used_pct":15,"svc_http_ms":16,"svc_miss_ms":17,"svc_hit_ms":18,"svc_dns_ms":19,
    "squid_cpu_pct":20,"squid_mem_mib":21,"fd_in_use":22,"fd_max":23,"sys_cpu_pct":24,"load5":0.5,"cpus":4,
    "sys_mem_used_mb":25,"sys_mem_total_mb":26}})");
  Wire<model::DistributionPage>("distribution", R"({"rules":[{"id":9007199254740993,"name":"office",
    "enabled":true,"sources":["10.0.0.0/8","192.168.1.1-192.168.1.9"],"node_ids":[1,2],"sort_order":10,
    "active":false}],"nodes":[{"id":1,"name":"n1","address":"10.0.0.1","enabled":true}]})");
  Wire<model::RuleForm>("rule-form", R"({"name":"office","enabled":false,"sources":"10.0.0.1\n10.0.0.2",
    "nodeIds":[3,4],"sortOrder":5})");
  Wire<model::ITCharterPage>("itcharter", R"({"enabled":true,"charters":[{"id":1,"title":"Rules",
    "enabled":true,"sessions":40}],"sessions":[{"user":"alice","charter_id":1,"accepted_at_ms":1700000000000}],
    "total":40,"truncated":true})");
  const std::string events = R"({"events":[{"id":"e1","ts_ms":5,"node":"n1","severity":"warning",
    "code":"down","message":"node down"}],"next_since_ms":6})";
  Wire<model::EventsPage>("events", events);
  const std::string requests = R"({"lines":[{"ts_ms":5,"node":"n1","client":"10.1.1.1","user":"bob",
    "method":"GET","site":"ex.com","status":404,"bytes":512,"duration_ms":12}],"next_after_ms":6,
    "truncated":true,"scanned":5000000000})";
  Wire<model::RequestsPage>("requests", requests);
  Wire<model::ActionResult>("action-result", R"({"action":"drain","applied":true,"persistent":false,"node":)" +
                                                 std::string(kNode) + R"(,"observed_at_ms":77})");
  Wire<model::KerberosRecheck>("kerberos-recheck", R"({"lb_checked":true,"load_balancer":)" +
                                                       std::string(kKerberos) +
                                                       R"(,"nodes":[{"id":1,"name":"n1","requested":true},
    {"id":2,"name":"n2","requested":false,"error":"unreachable"}],"checked_at_ms":99})");

  Seed("envelope", "ok", R"({"success":true,"error":null,"data":)" + summary + "}");
  Seed("envelope", "refused", R"({"success":false,"error":{"code":"not_entitled","message":"no"},"data":null})");
  Seed("envelope", "secret", R"({"success":true,"data":{"nodes":[{"apikey":"x"},"say \"apikey"]}})");
  Seed("envelope", "null", "null");

  // The reply target: the number of the record in reply.cpp's list, then a body.
  const auto reply = [](char record, std::string_view name, std::string_view data) {
    Seed("reply", name, std::string(1, record) + R"({"success":true,"error":null,"data":)" + std::string(data) + "}");
  };
  reply(0, "summary", summary);
  reply(1, "requests", requests);
  reply(2, "events", events);
  reply(3, "history", history);
  reply(2, "secret", R"({"events":[{"id":"apikey"}],"note":"say \"apikey"})");
  Seed("reply", "refused",
       std::string(1, '\0') + R"({"success":false,"error":{"code":"not_entitled","message":"no"},"data":null})");
}

// ---- certificates, vault ---------------------------------------------------

std::string FirstBlock(std::string_view pem) {
  std::vector<certificates::PemBlock> blocks = certificates::DecodePEMBlocks(pem);
  if (blocks.empty()) Die("no PEM block");
  return blocks.front().bytes;
}

void CertificateSeeds() {
  const sim::Authority ca = Must(
      sim::Authority::Create("Tarvolin Fuzz CA", sim::KeyType::kEcP256,
                             sim::Validity::Between(Day(2028, 1, 1), Day(2036, 1, 1))),
      "authority");
  sim::AccessSpec ok;
  ok.validity = sim::Validity::Between(Day(2029, 1, 1), Day(2031, 1, 1));

  struct Variant {
    const char* name;
    sim::AccessSpec access;
  };
  std::vector<Variant> variants = {{"ok", ok}};
  variants.push_back({"expiring", ok});
  variants.back().access.validity.notAfterAt = Day(2030, 1, 10);
  variants.push_back({"expired", ok});
  variants.back().access.validity.notAfterAt = Day(2029, 6, 1);
  variants.push_back({"wrong-console", ok});
  variants.back().access.rights = {"HA", "admin"};
  variants.push_back({"no-metadata", ok});
  variants.back().access.metadata = sim::MetadataMode::kMissing;
  variants.push_back({"bad-metadata", ok});
  variants.back().access.metadata = sim::MetadataMode::kMalformed;
  variants.push_back({"rsa", ok});
  variants.back().access.keyType = sim::KeyType::kRsa2048;

  sim::Issued good;
  for (const Variant& v : variants) {
    const sim::Issued issued = Must(ca.IssueAccess(v.access), v.name);
    if (std::string_view(v.name) == "ok") good = issued;
    const sim::PemFiles separate = sim::ExportPEM(issued, sim::CAPlacement::kSeparate);
    const sim::PemFiles appended = sim::ExportPEM(issued, sim::CAPlacement::kAppended);
    const std::string name(v.name);
    Seed("cert_load", name + "-pem", fuzz::JoinParts(fuzz::kPemText, {separate.cert, separate.key, separate.ca}));
    Seed("cert_load", name + "-pem-appended", fuzz::JoinParts(fuzz::kPemText, {appended.cert, appended.key, ""}));
    Seed("cert_load", name + "-der",
         fuzz::JoinParts(fuzz::kPemDer, {issued.certDER, FirstBlock(issued.keyPEM), FirstBlock(issued.caPEM)}));
  }
  const sim::PemFiles pem = sim::ExportPEM(good);
  Seed("pem_blocks", "certificate", pem.cert);
  Seed("pem_blocks", "key", pem.key);
  Seed("pem_blocks", "chain", sim::ExportPEM(good, sim::CAPlacement::kAppended).cert);
  Seed("pem_blocks", "headers", "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
                                "DEK-Info: AES-128-CBC,00\n\nAAECAw==\n-----END RSA PRIVATE KEY-----\n");

  const std::pair<const char*, sim::Encryption> encryptions[] = {{"3des", sim::Encryption::kTripleDES},
                                                                 {"rc2-40", sim::Encryption::kRC2_40},
                                                                 {"rc2-128", sim::Encryption::kRC2_128},
                                                                 {"aes", sim::Encryption::kAES256}};
  const std::pair<const char*, sim::MacScheme> macs[] = {{"sha1", sim::MacScheme::kSHA1},
                                                         {"sha256", sim::MacScheme::kSHA256},
                                                         {"sha512", sim::MacScheme::kSHA512},
                                                         {"pbmac1", sim::MacScheme::kPBMAC1}};
  std::string bundle;
  for (const auto& [encName, enc] : encryptions) {
    for (const auto& [macName, mac] : macs) {
      sim::PKCS12Options options;
      options.encryption = enc;
      options.mac = mac;
      options.iterations = 1;
      bundle = Must(sim::ExportPKCS12(good, options), "pkcs12");
      Seed("cert_load", std::string("p12-") + encName + "-" + macName, fuzz::Pkcs12Input("tarvolin", bundle));
    }
  }
  sim::PKCS12Options noPassword;
  noPassword.password = "";
  noPassword.iterations = 1;
  Seed("cert_load", "p12-empty-password", fuzz::Pkcs12Input("", Must(sim::ExportPKCS12(good, noPassword), "p12")));
  sim::PKCS12Options noCA;
  noCA.includeCA = false;
  noCA.iterations = 1;
  Seed("cert_load", "p12-no-authority", fuzz::Pkcs12Input("tarvolin", Must(sim::ExportPKCS12(good, noCA), "p12")));

  Seed("cert_json", "metadata", std::string(1, '\0') + sim::MetadataJSON(ok));
  sim::AccessSpec many = ok;
  many.rights = {"HA", "read", ""};
  many.address = "::1";
  Seed("cert_json", "metadata-rights", std::string(1, '\0') + sim::MetadataJSON(many));
  const certificates::Source pemSource{.FileName = "operator.pem", .Format = "pem", .Data = pem.cert,
                                       .KeyPEM = pem.key, .CAPEM = pem.ca, .Password = {}};
  const certificates::Source p12Source{.FileName = "operator.p12", .Format = "pkcs12", .Data = bundle,
                                       .KeyPEM = {}, .CAPEM = {}, .Password = "tarvolin"};
  Seed("cert_json", "source-pem", "\x01" + pemSource.ToJSON().dump());
  Seed("cert_json", "source-pkcs12", "\x01" + p12Source.ToJSON().dump());

  vault::Data data;
  data.Profiles.push_back({.ID = "0123456789abcdef", .Source = pemSource, .LastUsed = Day(2030, 1, 1),
                           .RejectedByCluster = false});
  data.Profiles.push_back({.ID = "fedcba9876543210", .Source = p12Source, .LastUsed = {},
                           .RejectedByCluster = true});
  data.LastProfileID = "0123456789abcdef";
  const std::string doc = Must(vault::EncodeData(data), "vault");
  Seed("vault", "document", std::string(1, '\0') + doc);
  Seed("vault", "document-to-seal", "\x01" + doc);
  Seed("vault", "empty", std::string(1, '\0') + R"({"profiles":null,"last_profile_id":""})");
  const fs::path keys = fs::temp_directory_path() / ("tarvolin-fuzz-seeds-" + std::to_string(::getpid()));
  const std::string sealed = Must(fuzz::TestProtector(keys)->Seal(doc), "seal");
  fs::remove_all(keys);
  Seed("vault", "sealed", "\x01" + sealed);
}

// ---- journal, logs, locales ------------------------------------------------

void JournalSeeds() {
  const actions::Record r{.ID = "2f1c6c1e-8d0a-4c43-9a57-2b1f0c9d7e11", .ProfileID = "0123456789abcdef",
                          .ClusterName = "prod", .NodeID = 3, .NodeName = "proxy <3> & co",
                          .Action = "drain", .WindowsUser = "ops", .CertUsername = "operator",
                          .PreviousState = "up", .ExpectedState = "draining", .ObservedState = "draining",
                          .Outcome = "confirmed", .Error = "", .StartedAt = Day(2030, 1, 1),
                          .EndedAt = Day(2030, 1, 1) + std::chrono::milliseconds(1500)};
  actions::Record failed = r;
  failed.Outcome = "failed";
  failed.Error = "node unreachable\nretry\xE2\x80\xA8later";
  const std::string line = actions::EncodeRecord(r);
  Seed("journal", "line", std::string(1, '\0') + line);
  Seed("journal", "line-error", std::string(1, '\0') + actions::EncodeRecord(failed));
  Seed("journal", "file",
       "\x01\x03" + line + "\n" + actions::EncodeRecord(failed) + "\r\nnot json\n\n{\"NodeID\":1.5}\n" + line);
  // 70 KiB of blanks before the first record cross the 64 KiB read buffer;
  // 1 MiB - 1024 + 39 * 16 bring it to about the 1 MiB line limit.
  Seed("journal", "file-long-line", "\x01\x80\x46" + line + "\n" + line + "\n");
  Seed("journal", "file-line-limit", "\x01\x80\xa7" + line + "\n" + line);
}

std::string LogInput(std::string_view key, std::string_view msg, std::string_view value) {
  return static_cast<char>(key.size()) + std::string(key) + static_cast<char>(msg.size()) + std::string(msg) +
         std::string(value);
}

void LogSeeds() {
  Seed("log_quote", "plain", LogInput("n", "started", "3"));
  Seed("log_quote", "secret-key", LogInput("clientToken", "login", "abc"));
  Seed("log_quote", "quoted", LogInput("path with space", "vault write failed",
                                       "a=b \"c\"\\d\n\te\xC3\xA9\xFF\x01\x7F\xE2\x80\xA8\xF0\x9F\x98\x80"));
  Seed("log_quote", "redacted-message", LogInput("error", "password=hunter2 token: abc", ""));
}

void LocaleSeeds() {
  std::string small;
  std::string broken;
  for (size_t i = 0; i < i18n::Supported.size(); ++i) {
    const std::string path = "locales/" + std::string(i18n::Supported[i].code) + ".json";
    const std::optional<std::string_view> file = assets::Find(path);
    if (!file) Die(path);
    const nlohmann::json full = nlohmann::json::parse(*file);
    nlohmann::json cut = nlohmann::json::object();
    // Eight plain texts and four with placeholders.
    size_t plain = 0;
    size_t filled = 0;
    for (auto it = full.begin(); it != full.end(); ++it) {
      const bool placeholder = it.value().get_ref<const std::string&>().find('{') != std::string::npos;
      if (placeholder ? filled++ < 4 : plain++ < 8) cut[it.key()] = it.value();
    }
    if (i > 0) {
      small += fuzz::kPartSeparator;
      broken += fuzz::kPartSeparator;
    }
    small += cut.dump();
    broken += i == 2 ? R"({"a":"b","n":1})" : cut.dump();
  }
  Seed("locale_tables", "small", small);
  Seed("locale_tables", "third-broken", broken);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Die("usage: fuzz_seeds <output folder>");
  gOut = argv[1];
  WireSeeds();
  CertificateSeeds();
  JournalSeeds();
  LogSeeds();
  LocaleSeeds();
  return 0;
}
