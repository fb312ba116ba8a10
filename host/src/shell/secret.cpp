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

std::optional<std::string> reachable() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) return take_error(error);
    // A method call of the service itself: a name that is taken by something else, or a
    // service that hangs, does not count as a keyring.
    // (No default collection yet answers nothing, without an error.)
    SecretCollection* found = secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, &error);
    if (found) g_object_unref(found);
    g_object_unref(service);
    if (error) return take_error(error);
    return std::nullopt;
}

std::optional<std::string> lookup(const std::string& service, const std::string& user) {
    GHashTable* attributes = secret_attributes_build(schema(), "service", service.c_str(), "username", user.c_str(), nullptr);
    if (!attributes) return std::nullopt;
    GError* error = nullptr;
    // Without SECRET_SEARCH_UNLOCK: a lookup that unlocks would raise the desktop's password
    // prompt, which only a write after a sign-in may do.
    GList* items = secret_service_search_sync(nullptr, schema(), attributes, SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) g_error_free(error);
    std::optional<std::string> value;
    for (GList* l = items; l && !value; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) continue;
        SecretValue* secret = secret_item_get_secret(item);
        if (!secret) continue;
        if (const gchar* text = secret_value_get_text(secret)) value = std::string(text);
        secret_value_unref(secret);
    }
    g_list_free_full(items, g_object_unref);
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
