// A loopback HTTPS release server for the updater's tests and the window's: a test CA
// and a server certificate for 127.0.0.1 made with the openssl tool, an Ed25519
// release key made here, and tests/support/update_server.py serving a folder on a free
// port for a bounded time, ended by its process id. Manifests are published signed
// with the release key, which the client trusts through its configuration.
#pragma once

#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/paths.hpp"
#include "updater/config.hpp"

extern char** environ;

namespace tintaver::testing {

inline std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file_text(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string hex_of(const unsigned char* data, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

class UpdateServer {
 public:
  // Makes `dir` afresh with the certificates and the key, and starts the server on it
  // for `lifetime_s` seconds; `started()` tells whether it listens.
  explicit UpdateServer(std::filesystem::path dir, int lifetime_s = 900) : dir_(std::move(dir)) {
    namespace fs = std::filesystem;
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "www");
    const std::string d = dir_.string();
    const std::string script =
        "cd '" + d +
        "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out "
        "ca.pem "
        "-subj /CN=TestCA -days 2 -addext basicConstraints=critical,CA:TRUE -addext "
        "keyUsage=critical,keyCertSign "
        ">/dev/null 2>&1 && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out "
        "server.csr "
        "-subj /CN=127.0.0.1 >/dev/null 2>&1 && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) return;

    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    const bool made = kctx && EVP_PKEY_keygen_init(kctx) == 1 && EVP_PKEY_keygen(kctx, &key_) == 1;
    EVP_PKEY_CTX_free(kctx);
    if (!made) return;
    unsigned char raw[32];
    std::size_t n = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_, raw, &n) != 1) return;
    public_hex_ = hex_of(raw, n);

    const std::string port_file = d + "/port";
    std::vector<std::string> args = {"python3",
                                     std::string(testing::kSourceDir) + "/tests/support/update_server.py",
                                     d + "/www",
                                     d + "/server.pem",
                                     d + "/server.key",
                                     port_file,
                                     std::to_string(lifetime_s)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = 0;
      return;
    }
    // The port file appears once the server listens; a server that ended before
    // that never writes it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!fs::exists(port_file) && std::chrono::steady_clock::now() < give_up) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (fs::exists(port_file)) base_ = "https://127.0.0.1:" + file_text(port_file);
  }

  ~UpdateServer() {
    stop();
    EVP_PKEY_free(key_);
    std::filesystem::remove_all(dir_);
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  bool started() const { return !base_.empty(); }
  // Ends the server; its address then refuses connections.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }

  // The 128 hexadecimal digits of the release key's signature of `message`.
  std::string sign(const std::string& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return hex_of(sig, n);
  }

  // Publishes a manifest under /<name>/updates, with its signature unless told not to,
  // and returns a configuration for it.
  updater::UpdateConfig publish(const std::string& name, const std::string& manifest,
                                bool signed_ = true) const {
    write_file_text(www() / name / "updates/manifest.json", manifest);
    if (signed_) write_file_text(www() / name / "updates/manifest.json.sig", sign(manifest) + "\n");
    return config(name);
  }

  // The configuration of a client of /<name>/updates: this CA, this release key,
  // time-outs no answer of this server comes near even on a slow, loaded machine (a
  // test of the time-out shortens its own) and working folders below the server's
  // folder.
  updater::UpdateConfig config(const std::string& name) const {
    updater::UpdateConfig c;
    c.base_address = address(name);
    c.ca_file = ca_file().string();
    c.public_key_hex = public_hex_;
    c.check_timeout = std::chrono::seconds(60);
    c.download_timeout = std::chrono::seconds(120);
    c.temp_folder = dir_ / "tmp";
    std::filesystem::create_directories(c.temp_folder);
    return c;
  }

  // Scripts the paths of the server (routes.json, see update_server.py).
  void route(const std::string& json) const { write_file_text(www() / "routes.json", json); }

  std::string address(const std::string& name) const { return base_ + "/" + name + "/updates"; }
  const std::string& base() const { return base_; }
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  const std::string& public_key_hex() const { return public_hex_; }
  std::filesystem::path www() const { return dir_ / "www"; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  EVP_PKEY* key_ = nullptr;
  std::string public_hex_;
  pid_t pid_ = 0;
  std::string base_;
};

// A manifest offering `version` for the platforms given as JSON members.
inline std::string release_manifest(const std::string& version, const std::string& platforms) {
  return R"({"version": ")" + version + R"(", "release_date": "2026-12-01", "release_notes": "Better grain",
              "platforms": {)" +
         platforms + "}}";
}

// The Linux member of a manifest's platforms.
inline std::string linux_platform(const std::string& url, const std::string& sha, std::uint64_t size) {
  return R"("linux-x86_64": {"url": ")" + url + R"(", "sha256": ")" + sha + R"(", "size": )" +
         std::to_string(size) + "}";
}

}  // namespace tintaver::testing
