// The table of runner entry points handed to a native extension library
// when it is bound: 100 pointer-sized entries (800 bytes) in a fixed order,
// 98 functions and two data addresses (entries 54 and 55). It is an
// interface between separately built programs, so this header stands alone:
// a library includes it and nothing else of the runner.
//
// A library receives the table through its export
//   void ZZExtensionInitialise(const ZZRunnerInterface* table, size_t size)
// under the Itanium name "_Z21ZZExtensionInitialisePK17ZZRunnerInterfacem"
// (a C++ definition of that signature) or the plain name
// "ZZExtensionInitialise" (extern "C"), looked for in that order; only the
// first found is called. The table lives for the call: the library copies
// what it needs.
//
// Entries 51 and 52 take the buffer lock (held by the main thread for each
// whole frame: another thread waits for the frame's end), entries 48 to 50,
// 58 to 60 and 72 to 74 the ds lock; the others belong on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;
class IBuffer;
struct HTTP_REQ_CONTEXT;

constexpr const char* kRunnerInterfaceInitialiseItanium = "_Z21ZZExtensionInitialisePK17ZZRunnerInterfacem";
constexpr const char* kRunnerInterfaceInitialisePlain = "ZZExtensionInitialise";

struct ZZRunnerInterface {
    void (*printDebug)(const char* format, ...);                          // 0
    void (*printMain)(const char* format, ...);                           // 1
    int (*showMessage)(const char* text);                                 // 2
    void (*raiseError)(const char* format, ...);                          // 3
    void* (*memAlloc)(size_t size);                                       // 4
    void* (*memRealloc)(void* block, size_t size);                        // 5
    void (*memFree)(void* block);                                         // 6
    char* (*strDuplicate)(const char* text);                              // 7
    bool (*argBool)(RValue* args, int index);                             // 8
    float (*argFloat)(RValue* args, int index);                           // 9
    double (*argReal)(RValue* args, int index);                           // 10
    int32_t (*argInt32)(RValue* args, int index);                         // 11
    uint32_t (*argUInt32)(RValue* args, int index);                       // 12
    int64_t (*argInt64)(RValue* args, int index);                         // 13
    void* (*argPtr)(RValue* args, int index);                             // 14
    intptr_t (*argPtrOrReal)(RValue* args, int index);                    // 15
    const char* (*argString)(RValue* args, int index);                    // 16
    bool (*valueToBool)(const RValue* value);                             // 17
    double (*valueToReal)(const RValue* value);                           // 18
    intptr_t (*valueToPtr)(const RValue* value);                          // 19
    int64_t (*valueToInt64)(const RValue* value);                         // 20
    int32_t (*valueToInt32)(const RValue* value);                         // 21
    uint32_t (*valueToHash)(const RValue* value);                         // 22
    void (*arraySetElement)(RValue* target, RValue* value, CInstance* owner, int index);                       // 23
    bool (*arrayGetElement)(RValue* result, RValue* array, CInstance* owner, int index, bool write, bool grow);  // 24
    void (*valueCopy)(RValue* target, const RValue* source);              // 25
    int (*valueKind)(const RValue* value);                                // 26
    int (*valueFree)(RValue* value);                                      // 27
    void (*valueSetString)(RValue* value, const char* text);              // 28
    void (*valueSetRealArray)(RValue* value, int count, const double* reals);  // 29
    int (*scriptFind)(const char* name);                                  // 30: index, callable id index + 100000
    bool (*scriptCall)(int id, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args);  // 31
    bool (*functionFind)(const char* name, int* id);                      // 32
    void (*httpGet)(const char* url, int (*completion)(HTTP_REQ_CONTEXT*, void*, int*),
                    void (*cleanup)(HTTP_REQ_CONTEXT*), void* userData);   // 33
    void (*httpPost)(const char* url, const char* body, int (*completion)(HTTP_REQ_CONTEXT*, void*, int*),
                     void (*cleanup)(HTTP_REQ_CONTEXT*), void* userData);  // 34
    void (*httpRequest)(const char* url, const char* method, const char* headers, const void* body,
                        int (*completion)(HTTP_REQ_CONTEXT*, void*, int*), void (*cleanup)(HTTP_REQ_CONTEXT*),
                        void* userData, int bodyLength);                  // 35
    int (*spriteDownloadDone)(HTTP_REQ_CONTEXT* request, void* download, int* map);  // 36
    void (*spriteDownloadFree)(HTTP_REQ_CONTEXT* request);                // 37
    void* (*spriteDownloadStart)(int* sprite, int xOrigin, int yOrigin, int images, int flags);  // 38
    int64_t (*timeMicros)();                                              // 39
    void (*sleepMicros)(int64_t micros, bool precise);                    // 40
    void* (*mutexCreate)(const char* name);                               // 41
    void (*mutexDestroy)(void* mutex);                                    // 42
    void (*mutexLock)(void* mutex);                                       // 43
    void (*mutexUnlock)(void* mutex);                                     // 44
    void (*asyncEventPost)(int map, int event);                           // 45
    void (*asyncEventPostBuffer)(int map, int event, int buffer);         // 46
    int (*dsMapCreate)(int count, ...);                                   // 47: count triples key, double, text
    void (*dsMapAddReal)(int map, const char* key, double value);         // 48
    void (*dsMapAddString)(int map, const char* key, const char* value);  // 49
    bool (*dsMapAddInt64)(int map, const char* key, int64_t value);       // 50
    bool (*bufferGetContent)(int buffer, void** data, int* size);         // 51: the copy is freed with entry 6
    int (*bufferSetContent)(int buffer, int offset, const void* data, int size, bool grow, bool wrap);  // 52
    int (*bufferCreate)(int size, int type, int alignment);               // 53
    int32_t* spareInt;                                                    // 54: data
    int32_t* asyncIdCounter;                                              // 55: data
    int (*dsListCreate)();                                                // 56
    void (*dsMapAddList)(int map, const char* key, int list);             // 57
    void (*dsListAddMap)(int list, int map);                              // 58
    void (*dsMapClear)(int map);                                          // 59
    void (*dsListClear)(int list);                                        // 60
    bool (*bundleFileExists)(const char* name);                           // 61
    bool (*bundlePath)(char* out, int size, const char* name);            // 62
    bool (*saveFileExists)(const char* name);                             // 63
    bool (*savePath)(char* out, int size, const char* name);              // 64
    bool (*base64Encode)(const void* data, size_t length, char* out, size_t size);  // 65
    void (*dsListAddInt64)(int list, int64_t value);                      // 66
    bool (*allowReadDirectory)(const char* path);                         // 67
    bool (*allowReadFile)(const char* path);                              // 68
    bool (*allowWriteDirectory)(const char* path);                        // 69
    bool (*allowWriteFile)(const char* path);                             // 70
    const char* (*valueKindName)(const RValue* value);                    // 71
    void (*dsMapAddBool)(int map, const char* key, bool value);           // 72
    void (*dsMapAddValue)(int map, const char* key, const RValue* value);  // 73
    void (*dsMapDestroy)(int map);                                        // 74
    void (*structCreate)(RValue* value);                                  // 75
    void (*structAddBool)(RValue* target, const char* name, bool value);  // 76
    void (*structAddReal)(RValue* target, const char* name, double value);  // 77
    void (*structAddInt)(RValue* target, const char* name, int value);    // 78
    void (*structAddValue)(RValue* target, const char* name, const RValue* value);  // 79
    void (*structAddString)(RValue* target, const char* name, const char* text);  // 80
    bool (*isReadDirectoryAllowed)(const char* path);                     // 81
    bool (*isWriteAllowed)(const char* path);                             // 82
    void (*addReadPath)(const char* path, int mode);                      // 83
    bool (*directoryExists)(const char* path);                            // 84
    IBuffer* (*bufferGet)(int buffer);                                    // 85
    int (*bufferTell)(IBuffer* buffer);                                   // 86
    void* (*bufferData)(IBuffer* buffer);                                 // 87
    const char* (*savePrefix)();                                          // 88
    void (*structAddInt32)(RValue* target, const char* name, int32_t value);  // 89
    void (*structAddInt64)(RValue* target, const char* name, int64_t value);  // 90
    RValue* (*structGetMember)(RValue* target, const char* name);         // 91
    int (*structGetKeys)(RValue* target, const char** names, int* count);  // 92
    RValue* (*argStruct)(RValue* args, int index);                        // 93
    void (*extensionOptionValue)(RValue* result, const char* package, const char* option);  // 94
    const char* (*extensionOptionString)(const char* package, const char* option);  // 95
    double (*extensionOptionReal)(const char* package, const char* option);  // 96
    bool (*headerFlag)();                                                 // 97
    int (*arrayLength)(RValue* value);                                    // 98
    const char* (*extensionVersion)(const char* package);                 // 99
};
static_assert(sizeof(ZZRunnerInterface) == 800, "100 pointer-sized entries");
