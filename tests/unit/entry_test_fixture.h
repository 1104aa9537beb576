// The entry tests' shared fixtures: an access certificate issued for the
// test, and an App over a fresh configuration folder whose log the test reads
// back, for entry_test.cpp and its Linux-only part.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app.h"
#include "issuer/issuer.h"
#include "logs/logger.h"
#include "platform/protector.h"
#include "support/temp_dir.h"

namespace tarvolin::entry::fixture {

class InspectTest : public ::testing::Test {
 protected:
  // A PKCS#12 file "<user>.p12" for alice@10.1.2.3:8443, password "right".
  std::filesystem::path Issue(sim::Validity validity, const std::string& user = "alice") {
    auto ca = sim::Authority::Create("Inspect Test CA");
    EXPECT_TRUE(ca.has_value());
    sim::AccessSpec certReq;
    certReq.address = "10.1.2.3";
    certReq.port = 8443;
    certReq.username = user;
    certReq.validity = validity;
    auto issued = ca->IssueAccess(certReq);
    EXPECT_TRUE(issued.has_value());
    sim::PKCS12Options p12;
    p12.password = "right";
    auto der = sim::ExportPKCS12(*issued, p12);
    EXPECT_TRUE(der.has_value());
    auto path = dir_ / (user + ".p12");
    EXPECT_TRUE(sim::WriteFile(path, *der).has_value());
    return path;
  }

  testing::TempDir dir_;
};

class ImportCommandTest : public InspectTest {
 protected:
  std::filesystem::path Config() const { return dir_ / "config"; }
  std::filesystem::path Keys() const { return dir_ / "keys"; }

  std::unique_ptr<app::App> NewApp() {
    app::Options o;
    o.Dirs = {Config(), dir_ / "logs"};
    o.Logger = *logs::Logger::New(o.Dirs.Logs, logs::Level::Debug);
    o.Protector = platform::UserProtector(Keys());
    o.Version = "test";
    return app::App::New(std::move(o));
  }

  std::string LogText() { return testing::ReadAll(dir_ / "logs" / "console.log"); }
};

}  // namespace tarvolin::entry::fixture
