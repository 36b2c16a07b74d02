/* Morvane: conversion of Chinese text between encodings (GBK, GB18030, BIG5,
 * HZ, UTF-7, UTF-8, UTF-16, UTF-32) and text forms (traditional and
 * simplified characters, pinyin, character components).
 *
 * A C interface for programs in any language. Its rules:
 * - Objects are opaque handles that the library allocates; each has its
 *   close function, and close accepts NULL.
 * - Every function that can fail returns an int status: MORVANE_OK (0) or
 *   another value of 0 or more on success, a negative MORVANE_E_* on
 *   failure. morvane_status_text() names any status.
 * - An open function sets *handle to a new handle even when it fails (unless
 *   the failure is a NULL *handle argument or no memory at all, when *handle
 *   is NULL): the failed handle says why through its error function, answers
 *   every call with the same status, and must be closed like any other.
 * - Strings passed in are only read, during the call. Strings returned
 *   belong to the handle and stay valid until the handle's next call or its
 *   close.
 * - An engine may be used from several threads at once; a converter by one
 *   thread at a time.
 * - Within major version 1 these functions, types and values stay as they
 *   are; a minor version may add functions, status values and fields at the
 *   end of morvane_options (which carries its size for that reason).
 */
#ifndef MORVANE_H
#define MORVANE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MORVANE_API __attribute__((visibility("default")))
#else
#define MORVANE_API
#endif

#define MORVANE_VERSION_MAJOR 1
#define MORVANE_VERSION_MINOR 0
#define MORVANE_VERSION_PATCH 0
#define MORVANE_VERSION_NUMBER                                                                     \
    (MORVANE_VERSION_MAJOR * 10000 + MORVANE_VERSION_MINOR * 100 + MORVANE_VERSION_PATCH)

/* The version of the library the program runs with, as MORVANE_VERSION_NUMBER. */
MORVANE_API unsigned morvane_version_number(void);

/* Status values. */
#define MORVANE_OK 0
/* morvane_convert_buffers, morvane_finish_buffers: output waits for room in
 * the output buffer; call again with room. */
#define MORVANE_OUTPUT_PENDING 1
/* A required pointer is NULL, or a length is given without its data. */
#define MORVANE_E_ARGUMENT (-1)
#define MORVANE_E_MEMORY (-2)
/* The table folder does not exist, or none was found where the library is
 * installed. */
#define MORVANE_E_NO_TABLES (-3)
/* A table the conversion needs is missing or damaged; the message names the
 * file and the fault. */
#define MORVANE_E_TABLE (-4)
#define MORVANE_E_UNKNOWN_ENCODING (-5)
#define MORVANE_E_UNKNOWN_OPERATION (-6)
/* An option that does not apply to the conversion, or a value out of range. */
#define MORVANE_E_OPTION (-7)
/* The output callback refused the output. */
#define MORVANE_E_REFUSED (-8)
/* Malformed or unmappable text, with MORVANE_STOP_AT_FAULT set. */
#define MORVANE_E_FAULT (-9)
/* A converter could not go on (an internal fault). */
#define MORVANE_E_CONVERTER (-10)
/* The text was finished, or the converter failed before: morvane_reset()
 * begins another text. */
#define MORVANE_E_STATE (-11)

/* A fixed English text for any status ("unknown status" for other values);
 * never NULL, never to be freed. */
MORVANE_API const char* morvane_status_text(int status);

/* ---- Engines ----------------------------------------------------------- */

/* An engine is a table folder and the converters loaded from it: each table
 * is read once, when a converter first needs it, and then shared read-only
 * by every converter of the engine. */
typedef struct morvane_engine morvane_engine;

/* Opens an engine on table_folder, or with NULL (or "") on the tables
 * installed with the library: <prefix>/share/varnisk/conf/Morvane/, found
 * from where the library itself is. Reads no table yet.
 * MORVANE_E_NO_TABLES when the folder is not there; MORVANE_E_ARGUMENT when
 * engine is NULL. */
MORVANE_API int morvane_engine_open(const char* table_folder, morvane_engine** engine);

/* Why the open failed, or "" after a successful one. */
MORVANE_API const char* morvane_engine_error(const morvane_engine* engine);

/* The folder the tables are read from, ending with '/'; "" for NULL. */
MORVANE_API const char* morvane_engine_table_folder(const morvane_engine* engine);

/* Receives the engine's log: one message per table read and per table
 * refused, zero-terminated, lent for the call. Called on the thread whose
 * open loads the table. */
typedef void (*morvane_log_fn)(void* user, const char* message);

/* Sends the log of the tables loaded from now on to log (with user), or
 * nowhere when log is NULL, which is the default. */
MORVANE_API int morvane_engine_set_log(morvane_engine* engine, morvane_log_fn log, void* user);

/* Releases the engine once every converter opened on it is closed too: a
 * converter keeps its engine's tables. NULL is ignored. */
MORVANE_API void morvane_engine_close(morvane_engine* engine);

/* ---- Converters -------------------------------------------------------- */

/* One text at a time, converted in buffers of any size: state is kept from
 * call to call, a character cut at a buffer's end waits for the next one,
 * and only morvane_finish (or morvane_finish_buffers) ends the text. */
typedef struct morvane_converter morvane_converter;

/* Text forms, for a conversion between two encodings. */
#define MORVANE_FORM_NONE 0
#define MORVANE_FORM_TRADITIONAL 1 /* "to-traditional": Taiwan-standard forms, by phrase */
#define MORVANE_FORM_SIMPLIFIED 2  /* "to-simplified" */

/* How the operation gb2pinyin writes its readings. */
#define MORVANE_PINYIN_NUMBERS 0 /* zhong1guo2, the tables' own */
#define MORVANE_PINYIN_MARKS 1   /* zhōngguó */
#define MORVANE_PINYIN_PLAIN 2   /* zhongguo */
#define MORVANE_PINYIN_FIRST 3   /* zg: first letters */
#define MORVANE_PINYIN_ZHUYIN 4  /* ㄓㄨㄥㄍㄨㄛˊ */

/* Flags. The reading flags apply to gb2pinyin and, MORVANE_ANNOTATE, to
 * gb2components. */
#define MORVANE_STOP_AT_FAULT 0x01 /* fail at the first malformed or unmappable text */
#define MORVANE_ANNOTATE 0x02      /* each character followed by its reading: 银(yin2) */
#define MORVANE_HETERONYMS 0x04    /* every reading of a character outside a word */
#define MORVANE_SANDHI 0x08        /* yi and bu change their tone as spoken */
#define MORVANE_NAMES 0x10         /* each line (or name_field) is a personal name */

typedef struct morvane_options {
    /* sizeof(morvane_options) as the program was compiled: set by
     * morvane_options_init. */
    size_t size;
    int text_form;    /* MORVANE_FORM_*: morvane_open_encodings only */
    int pinyin_style; /* MORVANE_PINYIN_*: gb2pinyin only */
    unsigned flags;   /* MORVANE_STOP_AT_FAULT and the reading flags */
    /* UTF-8 text written between two readings (gb2pinyin, gb2components);
     * NULL or "" for none. GBK must be able to hold it. */
    const char* separator;
    /* With MORVANE_NAMES: the names are the Nth field (from 1) of each line,
     * fields separated by TAB or comma; 0 for the whole line. */
    unsigned name_field;
    /* gb2pinyin and gb2components read GBK and write GBK; these name other
     * encodings for their input and their result (as morvane_open_encodings
     * takes them), or are NULL. */
    const char* input_encoding;
    const char* output_encoding;
} morvane_options;

/* Sets every option to its default: no text form, the tables' readings, no
 * flags, no separator. */
MORVANE_API void morvane_options_init(morvane_options* options);

/* Opens a converter for an operation, by its name or alias as `varnisk list`
 * prints them ("GB-->BIG5" or "gb2big5", "gb2pinyin", "hz2gb", ...). options
 * may be NULL. Loads the tables it needs now. MORVANE_E_UNKNOWN_OPERATION,
 * MORVANE_E_OPTION (a text form, or reading options for an operation that
 * writes no readings), MORVANE_E_TABLE, MORVANE_E_ARGUMENT (a NULL engine,
 * operation or converter). */
MORVANE_API int morvane_open_operation(morvane_engine* engine, const char* operation,
                                       const morvane_options* options,
                                       morvane_converter** converter);

/* Opens a converter from one encoding to another, by their names or aliases
 * as iconv spells them ("GBK", "CP936", "BIG5", "UTF-8", "UTF-16LE", ...;
 * case and the characters "-", "_", "." do not matter), with a text form
 * between them when options ask for one. MORVANE_E_UNKNOWN_ENCODING,
 * MORVANE_E_OPTION (reading options), MORVANE_E_TABLE, MORVANE_E_ARGUMENT. */
MORVANE_API int morvane_open_encodings(morvane_engine* engine, const char* from, const char* to,
                                       const morvane_options* options,
                                       morvane_converter** converter);

/* Why the converter failed (to open, or later), or "" while it has not. The
 * reasons an open gives for options name them as varnisk(1) spells them
 * ("--pinyin applies to gb2pinyin only"): the library and the command line
 * check a request with the same planner. */
MORVANE_API const char* morvane_converter_error(const morvane_converter* converter);

/* Receives output: length bytes at data, lent for the call. Returns 0 to go
 * on; anything else stops the conversion with MORVANE_E_REFUSED. */
typedef int (*morvane_write_fn)(void* user, const char* data, size_t length);

/* Converts length bytes of input and hands what is converted to write. Input
 * that more input could still change (a cut character, the start of a
 * phrase) is kept for the next call. MORVANE_OK; MORVANE_E_REFUSED,
 * MORVANE_E_FAULT, MORVANE_E_CONVERTER, after which the converter has failed
 * until morvane_reset; MORVANE_E_STATE; MORVANE_E_ARGUMENT. */
MORVANE_API int morvane_feed(morvane_converter* converter, const void* data, size_t length,
                             morvane_write_fn write, void* user);

/* Ends the text: converts what is kept (an incomplete character becomes a
 * substitute and counts as malformed) and hands it to write. Statuses as
 * morvane_feed's. */
MORVANE_API int morvane_finish(morvane_converter* converter, morvane_write_fn write, void* user);

/* Buffers the caller owns. The library reads src[pos..size) and advances
 * pos; it writes dst[pos..size) and advances pos. */
typedef struct morvane_in_buffer {
    const void* src;
    size_t size;
    size_t pos;
} morvane_in_buffer;

typedef struct morvane_out_buffer {
    void* dst;
    size_t size;
    size_t pos;
} morvane_out_buffer;

/* Converts input into output as far as output has room. Input is taken
 * only while no converted output waits, so what waits stays small (the
 * output of 64 KiB of input at most). MORVANE_OK when all input was taken and
 * all of its output written; MORVANE_OUTPUT_PENDING when output waits: call
 * again with room (and the rest of the input). Failures as morvane_feed's. */
MORVANE_API int morvane_convert_buffers(morvane_converter* converter, morvane_out_buffer* output,
                                        morvane_in_buffer* input);

/* Ends the text into output: MORVANE_OK when everything is written,
 * MORVANE_OUTPUT_PENDING when output waits (call again with room). */
MORVANE_API int morvane_finish_buffers(morvane_converter* converter, morvane_out_buffer* output);

/* What the text could not carry over faithfully so far: each became a
 * substitute. Offsets count input bytes from the start of the text;
 * MORVANE_NO_OFFSET while there is none. Faults a later stage of a
 * conversion meets (a character BIG5 cannot hold after a text form) are
 * counted without an offset. */
#define MORVANE_NO_OFFSET (~0ull)
typedef struct morvane_faults {
    unsigned long long malformed;  /* input that is not text in its encoding */
    unsigned long long unmappable; /* characters the target cannot hold */
    unsigned long long first_malformed_at;
    unsigned long long first_unmappable_at;
} morvane_faults;

MORVANE_API int morvane_converter_faults(const morvane_converter* converter,
                                         morvane_faults* faults);

/* Bytes taken and bytes handed out in this text. */
MORVANE_API int morvane_converter_counts(const morvane_converter* converter,
                                         unsigned long long* bytes_in,
                                         unsigned long long* bytes_out);

/* Forgets the text (its state, faults, waiting output and failure) to begin
 * another with the same conversion. A converter that failed to open stays
 * failed. */
MORVANE_API int morvane_reset(morvane_converter* converter);

/* NULL is ignored. */
MORVANE_API void morvane_converter_close(morvane_converter* converter);

#ifdef __cplusplus
}
#endif

#endif /* MORVANE_H */
