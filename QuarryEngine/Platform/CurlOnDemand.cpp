// The libcurl functions the program calls, defined here and forwarded to libcurl, which is
// loaded on the first call rather than at program start: most commands never touch the
// network, and loading libcurl with the thirty libraries it needs took most of a command's
// start-up. Without libcurl every call fails the way libcurl reports a failure.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct CurlFunctions {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    void (*easyReset)(CURL*) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    CURLU* (*url)() = nullptr;
    void (*urlCleanup)(CURLU*) = nullptr;
    CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
    CURLUcode (*urlGet)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
    void (*freeText)(void*) = nullptr;
    bool loaded = false;
};

template <class F> void bindCurlFunction(void* library, const char* name, F& slot, bool& complete) {
    slot = reinterpret_cast<F>(::dlsym(library, name));
    if (!slot) complete = false;
}

const CurlFunctions& loadedCurl() {
    static const CurlFunctions functions = [] {
        CurlFunctions f;
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) return f;
        bool complete = true;
        bindCurlFunction(library, "curl_global_init", f.globalInit, complete);
        bindCurlFunction(library, "curl_easy_init", f.easyInit, complete);
        bindCurlFunction(library, "curl_easy_setopt", f.easySetopt, complete);
        bindCurlFunction(library, "curl_easy_perform", f.easyPerform, complete);
        bindCurlFunction(library, "curl_easy_getinfo", f.easyGetinfo, complete);
        bindCurlFunction(library, "curl_easy_cleanup", f.easyCleanup, complete);
        bindCurlFunction(library, "curl_easy_reset", f.easyReset, complete);
        bindCurlFunction(library, "curl_easy_strerror", f.easyStrerror, complete);
        bindCurlFunction(library, "curl_slist_append", f.slistAppend, complete);
        bindCurlFunction(library, "curl_slist_free_all", f.slistFreeAll, complete);
        bindCurlFunction(library, "curl_url", f.url, complete);
        bindCurlFunction(library, "curl_url_cleanup", f.urlCleanup, complete);
        bindCurlFunction(library, "curl_url_set", f.urlSet, complete);
        bindCurlFunction(library, "curl_url_get", f.urlGet, complete);
        bindCurlFunction(library, "curl_free", f.freeText, complete);
        // A library without one of them is not used at all, so no call half-works.
        if (!complete) return CurlFunctions{};
        f.loaded = true;
        return f;
    }();
    return functions;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    return loadedCurl().loaded ? loadedCurl().globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    return loadedCurl().loaded ? loadedCurl().easyInit() : nullptr;
}

// libcurl's own declarations put an enumeration before the "..."; its values are passed as the
// int they are, so reading the arguments after it is sound.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"

// Every option takes one argument whose kind its number tells, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!loadedCurl().loaded || !handle) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = loadedCurl().easySetopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = loadedCurl().easySetopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Callback = void (*)();
        result = loadedCurl().easySetopt(handle, option, va_arg(arguments, Callback));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = loadedCurl().easySetopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = loadedCurl().easySetopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    return loadedCurl().loaded && handle ? loadedCurl().easyPerform(handle) : CURLE_FAILED_INIT;
}

// Every item is read into the place one pointer names.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!loadedCurl().loaded || !handle) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    void* place = va_arg(arguments, void*);
    va_end(arguments);
    return loadedCurl().easyGetinfo(handle, info, place);
}

#pragma GCC diagnostic pop

void curl_easy_cleanup(CURL* handle) {
    if (loadedCurl().loaded && handle) loadedCurl().easyCleanup(handle);
}

void curl_easy_reset(CURL* handle) {
    if (loadedCurl().loaded && handle) loadedCurl().easyReset(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    return loadedCurl().loaded ? loadedCurl().easyStrerror(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return loadedCurl().loaded ? loadedCurl().slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (loadedCurl().loaded && list) loadedCurl().slistFreeAll(list);
}

CURLU* curl_url() {
    return loadedCurl().loaded ? loadedCurl().url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    if (loadedCurl().loaded && handle) loadedCurl().urlCleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart part, const char* text, unsigned int flags) {
    if (!loadedCurl().loaded || !handle) return CURLUE_BAD_HANDLE;
    return loadedCurl().urlSet(handle, part, text, flags);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart part, char** text, unsigned int flags) {
    if (!loadedCurl().loaded || !handle) return CURLUE_BAD_HANDLE;
    return loadedCurl().urlGet(handle, part, text, flags);
}

void curl_free(void* pointer) {
    if (loadedCurl().loaded && pointer) loadedCurl().freeText(pointer);
}

} // extern "C"
