/*
 * Constructing the object runs openssl step by step: first the self-signed CA, then two server
 * certificates signed with the CA's key, one valid for the local address and one for another host.
 * The order matters, since issue() reads the CA files. The paths in the fields are usable only
 * while the object lives, because its destructor deletes the folder.
 */
#pragma once
// A throw-away CA and server certificates, made with the openssl command into a temporary folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace crm_test {

struct TestPki {
  std::filesystem::path dir;
  std::string ca_file;         // the CA certificate to trust
  std::string cert_file;       // server certificate for 127.0.0.1 / localhost, signed by the CA
  std::string key_file;
  std::string wrong_host_cert; // signed by the CA, but only for wrong-host.example
  std::string wrong_host_key;

  TestPki() {
    // The process id separates test programs running at the same time, and the random number
    // separates objects within one process.
    dir = std::filesystem::temp_directory_path() /
          ("velto_pki_" + std::to_string(::getpid()) + "_" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    ca_file = d + "/ca.pem";
    cert_file = d + "/server.pem";
    key_file = d + "/server.key";
    wrong_host_cert = d + "/wrong.pem";
    wrong_host_key = d + "/wrong.key";
    // The leading space matters, as this is appended straight to the command name. -nodes leaves
    // the keys unencrypted, so openssl asks for no passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + ca_file +
        " -days 2 -subj /CN=Velto-Test-CA -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    issue("server", "subjectAltName=IP:127.0.0.1,DNS:localhost", ec);
    issue("wrong", "subjectAltName=DNS:wrong-host.example", ec);
  }
  ~TestPki() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // A copy would delete the folder while the other object still points into it.
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

 private:
  void issue(const std::string& name, const std::string& san, const std::string& ec) {
    const std::string d = dir.string();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(d + "/" + name + ".ext") << san << "\n";
    run("openssl req" + ec + " -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
        ".csr -subj /CN=" + name);
    run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + ca_file + " -CAkey " + d +
        "/ca.key -CAcreateserial -days 2 -out " + d + "/" + name + ".pem -extfile " + d + "/" +
        name + ".ext");
  }
  static void run(const std::string& cmd) {
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
      throw std::runtime_error("openssl failed: " + cmd);
    }
  }
};

}  // namespace crm_test
