/* The shock response spectrum of a record, through libtarvelin:
 *   cc spectra_example.c $(pkg-config --cflags --libs tarvelin)
 *   ./a.out RECORD
 * reads RECORD by tarvelin-batch's rules, computes its spectrum at 5 %
 * damping on the default 1/12-octave grid from 10 Hz, with the relative
 * displacement too, and prints one line per natural frequency. */
#include <stdio.h>

#include <tarvelin.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s RECORD\n", argv[0]);
        return 2;
    }
    tarvelin_error error;
    tarvelin_error_init(&error);
    tarvelin_record* record = NULL;
    if (tarvelin_record_read(argv[1], NULL, &record, &error) != TARVELIN_OK) {
        fprintf(stderr, "%s:%llu:%d: %s\n", argv[1], error.line, error.column, error.message);
        return 1;
    }
    /* Each channel lies whole in the block of values. */
    tarvelin_channel channel = {record->values, record->sample_count, 1};
    tarvelin_request request;
    tarvelin_request_init(&request);
    request.spectra = TARVELIN_ACCELERATION | TARVELIN_RELDISP;
    tarvelin_spectra* spectra = NULL;
    const int status = tarvelin_spectra_compute(&channel, 1, record->sample_rate, &request, &spectra, &error);
    tarvelin_record_free(record);
    if (status != TARVELIN_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], error.message);
        return 1;
    }
    const tarvelin_channel_spectra* c = &spectra->channels[0];
    printf("libtarvelin %s: %zu frequencies, %llu samples, dt %.6g s\n", tarvelin_version(),
           spectra->frequency_count, (unsigned long long)c->samples, c->dt);
    printf("fn_hz,pos_g,neg_g,abs_g,reldisp_pos_m\n");
    for (size_t m = 0; m < spectra->frequency_count; ++m)
        printf("%.6g,%.6g,%.6g,%.6g,%.6g\n", spectra->fn[m], c->acceleration.pos[m], c->acceleration.neg[m],
               c->abs[m], c->reldisp.pos[m]);
    tarvelin_spectra_free(spectra);
    return 0;
}
