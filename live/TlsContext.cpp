#include "live/TlsContext.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brightowl {

namespace {

// OpenSSL's reason for the last failure, in words.
std::string LastError()
{
    const unsigned long code = ERR_peek_error(); // the first: the cause, not its consequences
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : "unknown error";
}

// Why the file cannot be read, when it cannot; empty when it can.
std::string Unreadable(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return path + ": " + std::strerror(errno);
    std::fclose(file);
    return {};
}

} // namespace

std::unique_ptr<TlsContext> TlsContext::Load(const std::string& certFile, const std::string& keyFile,
                                             std::string& error)
{
    for (const std::string* path : {&certFile, &keyFile}) {
        error = Unreadable(*path);
        if (!error.empty())
            return nullptr;
    }
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) {
        error = "TLS cannot be set up: " + LastError();
        return nullptr;
    }
    std::unique_ptr<TlsContext> tls(new TlsContext(context));
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Renegotiation is a way to make the server work hard for nothing; nobody needs it here.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1) {
        error = certFile + ": cannot use it as a certificate (PEM): " + LastError();
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = keyFile + ": cannot use it as a private key (PEM): " + LastError();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(context) != 1) {
        error = keyFile + ": the key does not match the certificate in " + certFile;
        return nullptr;
    }
    return tls;
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(context_);
}

} // namespace brightowl
