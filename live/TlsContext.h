#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace brightowl {

// The live server's TLS settings: a certificate chain and its key from PEM files (as certbot
// writes them), TLS 1.2 and 1.3 only, OpenSSL's default cipher suites. Owns its SSL_CTX.
class TlsContext
{
public:
    // None, with error naming the file and what is wrong, when the files cannot be used.
    static std::unique_ptr<TlsContext> Load(const std::string& certFile, const std::string& keyFile,
                                            std::string& error);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // A new session for one connection; the caller owns it.
    SSL* NewSession() const { return SSL_new(context_); }

private:
    explicit TlsContext(SSL_CTX* context) : context_(context) {}
    SSL_CTX* context_;
};

} // namespace brightowl
