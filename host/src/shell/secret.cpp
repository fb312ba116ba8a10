#include "shell/secret.h"

#include <libsecret/secret.h>

namespace shell::secret {

namespace {

// Entries are addressed by the attributes service and username; the schema's name keeps them
// apart from other programs' entries of the same service.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.drovanta.projects.Token",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "keyring error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

std::optional<std::string> lookup(const std::string& service, const std::string& user) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "username",
                                                user.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        if (secret) secret_password_free(secret);
        return std::nullopt;
    }
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

std::optional<std::string> store(const std::string& service, const std::string& user, const std::string& label,
                                 const std::string& value) {
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                   nullptr, &error, "service", service.c_str(), "username",
                                                   user.c_str(), nullptr);
    if (error) return take_error(error);
    if (!ok) return std::string("keyring refused the entry");
    return std::nullopt;
}

void clear(const std::string& service, const std::string& user) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "username", user.c_str(),
                               nullptr);
    if (error) g_error_free(error);
}

}  // namespace shell::secret
