// The version check verifies the peer: a server whose certificate nobody vouches for is a
// failed transfer, even when the certificate names the right host.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "update_fixture.h"
#include "update_server.h"

namespace {

// A self-signed certificate for 127.0.0.1 and its key, as PEM files.
void writeSelfSignedCertificate(const std::string& certificatePath, const std::string& keyPath) {
    // ASSERT_NE returns from this void function on failure, which is why the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* certificate = X509_new();
    // The value 2 means X.509 v3, the version that carries extensions such as the subject
    // alternative name.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from an hour ago to an hour ahead, so expiry cannot be the reason the check fails.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer equals the subject, and the certificate is signed below with its own key, making
    // it self-signed.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* altName = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    ASSERT_NE(altName, nullptr);
    X509_add_ext(certificate, altName, -1);
    X509_EXTENSION_free(altName);
    ASSERT_GT(X509_sign(certificate, key, EVP_sha256()), 0);

    FILE* file = std::fopen(certificatePath.c_str(), "w");
    PEM_write_X509(file, certificate);
    std::fclose(file);
    file = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
    X509_free(certificate);
    EVP_PKEY_free(key);
}

class UpdateTlsTest : public UpdateFixture {};

TEST_F(UpdateTlsTest, UnverifiedPeerFailsTheVersionCheck) {
    const std::string certificate = root + "/cert.pem";
    const std::string key = root + "/key.pem";
    ASSERT_NO_FATAL_FAILURE(writeSelfSignedCertificate(certificate, key));
    httplib::SSLServer server(certificate.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    int versionRequests = 0;  // read after the server stopped
    server.Get("/version", [&](const httplib::Request&, httplib::Response& res) {
        ++versionRequests;
        res.set_content("v1", "text/plain");
    });
    // A free port is chosen, and the handlers are registered before listening starts.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    const std::string base = "https://127.0.0.1:" + std::to_string(port);

    Recorder recorder;
    auto* manager = new AssetsManager((base + "/package.zip").c_str(), (base + "/version").c_str(), storage.c_str());
    manager->setDelegate(&recorder);
    manager->update();
    ASSERT_TRUE(finishRun(manager, recorder));
    manager->release();
    server.stop();
    thread.join();

    // The run ends with the single event "error 1" and nothing else.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"error 1"});
    // Zero requests shows that the handshake failed before any HTTP request reached the handler.
    EXPECT_EQ(versionRequests, 0);
}

}  // namespace
