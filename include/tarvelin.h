/*
 * libtarvelin: shock response spectra, fatigue damage and extreme response
 * spectra of samples in memory, rainflow counting, the equivalent
 * half-sine of a pseudo-velocity spectrum, and records read by
 * tarvelin-batch's strict rules, from C or any language that calls C.
 *
 * Every function returns a status (TARVELIN_OK, 0, on success) and, when
 * given a tarvelin_error, fills it with the status, a message and where the
 * fault lies. None prints, ends the process or keeps state between calls:
 * any number of threads may call at once. What a function returns is the
 * caller's until freed by its own free function.
 *
 * Each struct the caller fills begins with its size: set it with the init
 * function (or to sizeof the struct), so that a later version of the
 * library, whose structs have grown at their end, still reads it right.
 *
 * For a record that tarvelin-batch reads with --sample-rate, the spectra
 * of its samples are bit for bit those of its spectrum.csv: sample k is
 * timed k / sample_rate s, from 0.
 */
#ifndef TARVELIN_H
#define TARVELIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(TARVELIN_BUILDING_LIBRARY)
#define TARVELIN_API __declspec(dllexport)
#else
#define TARVELIN_API __declspec(dllimport)
#endif
#else
#define TARVELIN_API __attribute__((visibility("default")))
#endif

/* The interface's version: grows when a function or a struct's field is
 * added; the library's SONAME changes only when one is taken away. */
#define TARVELIN_INTERFACE_VERSION 2

typedef enum tarvelin_status {
    TARVELIN_OK = 0,
    TARVELIN_INVALID_ARGUMENT = 1, /* a null pointer, or a struct size the library does not know */
    TARVELIN_BAD_REQUEST = 2,      /* damping, Q, b, spacing, stop or list of frequencies */
    TARVELIN_BAD_SAMPLES = 3,      /* the rate, no channel, too few samples, a sample not finite */
    TARVELIN_GRID_OUT_OF_BOUNDS = 4, /* a natural frequency the rate does not allow */
    TARVELIN_OVERFLOW = 5,         /* a response beyond the range of a double */
    TARVELIN_OUT_OF_MEMORY = 6,
    TARVELIN_CANNOT_OPEN = 7,      /* a record file */
    TARVELIN_RECORD_PROBLEM = 8    /* a record file breaks the strict rules: line and column say where */
} tarvelin_status;

/* What went wrong. channel and sample are -1 when the fault is in none;
 * line is a record's line, or a listed frequency's place from 1 (0: none);
 * column a record's column, the time being 1 (0: none). */
typedef struct tarvelin_error {
    size_t size;
    int status;
    char message[512];
    long long channel;
    long long sample;
    unsigned long long line;
    int column;
    double value; /* the offending number, when there is one */
} tarvelin_error;

TARVELIN_API void tarvelin_error_init(tarvelin_error* error);

/* The library's version, "1.3.0": the programs' own. */
TARVELIN_API const char* tarvelin_version(void);

/* The spectra a request can ask for, or'ed together. The acceleration's is
 * always computed. */
enum {
    TARVELIN_ACCELERATION = 1, /* G */
    TARVELIN_PVSS = 2,         /* pseudo-velocity, m/s */
    TARVELIN_RELDISP = 4,      /* relative displacement, m */
    TARVELIN_RELVEL = 8,       /* relative velocity, m/s */
    TARVELIN_FDS = 16,         /* fatigue damage spectrum (rainflow counted stress K z), and its cycles */
    TARVELIN_ERS = 32          /* extreme response spectrum: peaks of the pseudo-acceleration wn^2 z, G */
};

enum { TARVELIN_SMALLWOOD = 0, TARVELIN_KELLY_RICHMAN = 1 };

/* What to compute; tarvelin_request_init sets tarvelin-batch's defaults
 * (damping 0.05, b 6.4, Smallwood, from 10 Hz at 1/12 octave, the grid
 * ending at the first frequency above an eighth of the rate). */
typedef struct tarvelin_request {
    size_t size;
    double damping;            /* 0 <= damping < 1 */
    double q;                  /* when not 0: the damping is 1 / (2 q) instead */
    double b;                  /* the fatigue exponent */
    int algorithm;             /* TARVELIN_SMALLWOOD or TARVELIN_KELLY_RICHMAN */
    double start;              /* Hz, the grid's first frequency */
    int octave;                /* 1/octave octave spacing, 1 to 48 */
    double bandwidth;          /* when not 0: constant spacing of this many Hz instead */
    double stop;               /* when not 0: the grid ends at its last frequency not above it */
    const double* frequencies; /* when frequency_count > 0: the grid, ascending, instead */
    size_t frequency_count;
    unsigned spectra;          /* TARVELIN_ACCELERATION | ... */
    int threads;               /* threads to step with; 0: as many as this process may use */
    /* Since interface version 2 (a request whose size ends before them
     * takes 1 for each): */
    double fds_k;              /* the fatigue damage spectrum's stress per metre of z, finite and > 0 */
    double fds_c;              /* its Basquin constant, N s^b = C, finite and > 0 (the exponent is b) */
} tarvelin_request;

/* Sets a request of size bytes to the defaults: sizeof the caller's
 * struct, which the macro tarvelin_request_init passes. The function of
 * that name stays for programs built against interface version 1, and
 * sets that version's fields alone. */
TARVELIN_API void tarvelin_request_init_sized(tarvelin_request* request, size_t size);
TARVELIN_API void tarvelin_request_init(tarvelin_request* request);
#define tarvelin_request_init(request) tarvelin_request_init_sized((request), sizeof *(request))

/* The threads a request's 0 stands for: the processors this process may
 * use (its affinity, and a container's CPU quota), looked up anew on each
 * call; a caller making many short calls can look it up once. */
TARVELIN_API int tarvelin_processors(void);

/* One channel: count samples, the first at samples, each next one stride
 * doubles further on (1 for a contiguous array, the row length for a
 * column of a row-major one, negative to walk backwards). */
typedef struct tarvelin_channel {
    const double* samples;
    size_t count;
    ptrdiff_t stride;
} tarvelin_channel;

/* One spectrum at each natural frequency: the largest response, the most
 * negative (at or below 0) and the times (s) each was first reached. */
typedef struct tarvelin_peaks {
    const double* pos;
    const double* neg;
    const double* t_pos;
    const double* t_neg;
} tarvelin_peaks;

typedef struct tarvelin_channel_spectra {
    double dt;        /* the time step, 1 / sample_rate */
    double t_end;     /* the last sample's time */
    uint64_t samples;
    tarvelin_peaks acceleration;
    tarvelin_peaks pvss;    /* null pointers unless asked for */
    tarvelin_peaks reldisp;
    tarvelin_peaks relvel;
    const double* abs;      /* the larger magnitude of the acceleration's two peaks */
    const double* fatigue;  /* the sum of |crest|^b over every crest of the response */
} tarvelin_channel_spectra;

/* The field count of a result's block of values, below. Interface
 * version 1 had 18: the fields added since come after them, so the
 * first 18 lie where they did. */
#define TARVELIN_RESULT_FIELDS 24

/* The fields of the block past the first 18, only in values. */
enum {
    TARVELIN_FIELD_FDS = 18,        /* the fatigue damage: sum of n (range K / 2)^b / C over the cycles */
    TARVELIN_FIELD_FDS_CYCLES = 19, /* the sum of the cycles' counts */
    TARVELIN_FIELD_ERS_POS = 20,    /* the extreme response spectrum, G */
    TARVELIN_FIELD_ERS_NEG = 21,
    TARVELIN_FIELD_ERS_T_POS = 22,  /* s */
    TARVELIN_FIELD_ERS_T_NEG = 23
};

typedef struct tarvelin_spectra {
    size_t size;
    size_t frequency_count;
    const double* fn;  /* Hz, frequency_count of them */
    size_t channel_count;
    const tarvelin_channel_spectra* channels;
    unsigned spectra;  /* those computed */
    /* Every number above in one block, for a caller that takes it whole:
     * values[(field * channel_count + channel) * frequency_count + m], the
     * fields being pos, neg, abs, t_pos, t_neg, fatigue, then pos, neg,
     * t_pos, t_neg of pvss, reldisp and relvel, then the TARVELIN_FIELD_*
     * ones (NaN when not asked for). */
    const double* values;
    /* Since interface version 2: */
    size_t field_count; /* the fields in values: TARVELIN_RESULT_FIELDS */
    double damping;     /* the damping ratio used: the request's, or 1 / (2 q) */
} tarvelin_spectra;

/* The spectra of channel_count channels sampled sample_rate times a second.
 * On success *result holds them (free with tarvelin_spectra_free); on a
 * failure it is null and error says why. */
TARVELIN_API int tarvelin_spectra_compute(const tarvelin_channel* channels, size_t channel_count, double sample_rate,
                                          const tarvelin_request* request, tarvelin_spectra** result,
                                          tarvelin_error* error);

TARVELIN_API void tarvelin_spectra_free(tarvelin_spectra* result);

/* Rainflow cycles (ASTM E1049-85 three-point counting) of one history: its
 * first and last points count as reversals, and what is left in the
 * residue at the end counts as half cycles. Each cycle has its range
 * (> 0), its mean (the middle of its two points) and its count, 1 or 0.5,
 * in the order counted. */
typedef struct tarvelin_cycles {
    size_t size;
    size_t count;
    const double* ranges;
    const double* means;
    const double* counts;
} tarvelin_cycles;

/* The cycles of count points, the first at signal, each next one stride
 * doubles further on. Fewer than two points hold no cycle. A point that is
 * not finite is a TARVELIN_BAD_SAMPLES with its index in error->sample. */
TARVELIN_API int tarvelin_rainflow(const double* signal, size_t count, ptrdiff_t stride, tarvelin_cycles** cycles,
                                   tarvelin_error* error);

TARVELIN_API void tarvelin_cycles_free(tarvelin_cycles* cycles);

/* The equivalent half-sine a(t) = A sin(pi t / T), 0 <= t <= T, of a
 * pseudo-velocity spectrum: the pulse whose own spectrum (at the same
 * damping) is at least pv at every natural frequency, with the smallest
 * largest over-test; tarvelin-batch --fit-half-sine's numbers. */
typedef struct tarvelin_half_sine {
    size_t size;
    double amplitude_g;       /* A, G */
    double amplitude_m_s2;    /* A, m/s^2 */
    double duration_s;        /* T */
    double delta_v_m_s;       /* the velocity change 2 A T / pi */
    double max_overtest;      /* the pulse's spectrum over pv at its largest, >= 1 */
    double max_overtest_hz;   /* and where */
    int duration_determined;  /* 0 when the grid starts above a fifth of 1/T, which leaves A and T poorly determined */
} tarvelin_half_sine;

TARVELIN_API void tarvelin_half_sine_init(tarvelin_half_sine* fit);

/* The fit to pv (m/s, the absolute pseudo-velocity spectrum: the larger of
 * pvss pos and -neg) at the count natural frequencies fn (Hz, ascending),
 * at the damping ratio the spectrum was computed with. Frequencies where
 * pv is not positive are left out; none left is a TARVELIN_BAD_SAMPLES. */
TARVELIN_API int tarvelin_fit_half_sine(const double* fn, const double* pv, size_t count, double damping,
                                        tarvelin_half_sine* fit, tarvelin_error* error);

/* How a record is read, as tarvelin-batch's options say it; see its manual
 * for the rules. tarvelin_read_options_init: each record's own time
 * column, a decimal point, values in G, every value column. */
typedef struct tarvelin_read_options {
    size_t size;
    int decimal_comma;   /* --decimal-comma */
    double sample_rate;  /* --sample-rate: when above 0, sample k is at k / sample_rate s */
    int no_time_column;  /* --no-time-column: every column a channel (needs sample_rate) */
    const char* unit;    /* --units: the value columns' unit, "g", "m/s^2", "ft/s^2"; null: G */
    const char* const* channels; /* --channels: header names or column numbers; null: every value column */
    size_t channel_count;
} tarvelin_read_options;

TARVELIN_API void tarvelin_read_options_init(tarvelin_read_options* options);

typedef struct tarvelin_record {
    size_t size;
    size_t channel_count;
    size_t sample_count;
    double sample_rate;        /* the stated rate, else the time column's mean one */
    const double* times;       /* s, sample_count of them */
    const double* values;      /* in G: values[channel * sample_count + k] */
    const char* const* names;  /* each channel's header name ("" without one) */
    const int* columns;        /* each channel's column, the time being 1 */
} tarvelin_record;

/* Reads the record at path by tarvelin-batch's strict rules. A line that
 * breaks them, in any column read, is a TARVELIN_RECORD_PROBLEM with its
 * line and column and tarvelin-batch's words for it. */
TARVELIN_API int tarvelin_record_read(const char* path, const tarvelin_read_options* options,
                                      tarvelin_record** record, tarvelin_error* error);

TARVELIN_API void tarvelin_record_free(tarvelin_record* record);

#ifdef __cplusplus
}
#endif

#endif
