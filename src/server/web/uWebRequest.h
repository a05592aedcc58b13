#pragma once
// One exchange with the outside web service (HIS and cloud): a JSON object
// written by jsoncpp's styled writer, put as the only field of a multipart
// form and posted to an address made from a template of ServerConfig.ini
// ("@" the host, "$" the port). The answer is the response body (UTF-8).
#include <stdexcept>
#include <string>
#include <string_view>

namespace Json {
class Value;
}

// The settings one run uses, copied when the run starts.
struct TWebSettings {
    std::string WebIP = "127.0.0.1";
    std::string WebPort = "8090";
    std::string ServerNo = "1";
    int ReadTimeout = 3000;  // ms
    // Templates.
    std::string WebGetInfoHost, WebGetDocHost, WebPostHeartHost, WebPostCoreVersion, WebPostHost,
        WebUploadStartFlag;
};

// No connection, a time-out, an HTTP error status or a broken transfer.
class EWebRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the JSON text goes into the form.
enum class TWebForm {
    Styled,          // line feeds removed, blanks kept, not encoded
    StyledEncoded,   // line feeds removed, blanks kept, code page and URL-encoded
    CompactEncoded,  // every blank removed too, then encoded
};

class TWebRequest {
public:
    // ReadTimeout bounds the connect and every pause of the transfer;
    // connectTimeoutMs 0 takes ReadTimeout (the monitors' HIS query halves it).
    explicit TWebRequest(const TWebSettings& settings, int connectTimeoutMs = 0);

    // The template with every "@" replaced by ip, then every "$" by port.
    static std::string BuildAddress(std::string_view templ, const std::string& ip, const std::string& port);
    std::string Address(std::string_view templ) const;
    // The styled writer's text without line feeds; compact drops every blank.
    static std::string WriteJson(const Json::Value& value, bool compact);
    // A-Z a-z 0-9 ! $ ' ( ) * - . @ _ stay, a blank becomes "+", every other byte %XX.
    static std::string UrlEncode(std::string_view bytes);
    // The field's value for the form: the JSON text, in the encoded forms
    // converted to the ANSI code page and URL-encoded.
    static std::string FormValue(const Json::Value& value, TWebForm form);
    // The encoded forms' step for a JSON text already written.
    static std::string EncodeText(std::string_view json);

    // Posts the form with the one field; the body of the answer (empty: no
    // answer). Throws EWebRequestError.
    std::string Post(std::string_view templ, const std::string& fieldName,
                     const std::string& fieldValue) const;
    // The same with the value made by FormValue.
    std::string PostJson(std::string_view templ, const std::string& fieldName, const Json::Value& value,
                         TWebForm form) const;

    const TWebSettings& Settings() const { return m_Settings; }

private:
    TWebSettings m_Settings;
    int m_ConnectTimeoutMs;
};
