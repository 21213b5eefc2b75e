/* A stand-in for the ALSA sequencer, preloaded into a host that will not start without one
 * (Qtractor's MIDI engine) on a machine without /dev/snd/seq. Every call on a sequencer
 * handle succeeds and does nothing: the host gets its client, ports and queue, sees no other
 * client, and never receives an event. The info structures stay alsa-lib's own; only the
 * calls that would reach the kernel are replaced. */

#define _GNU_SOURCE /* pipe2 */
#include <alsa/asoundlib.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Never handed to alsa-lib. The pipe is what the host polls: nothing is ever written to it,
 * so it never becomes readable. */
struct stand_in_seq {
    int next_port;
    int next_queue;
    int never_readable[2];
};

enum { kStandInClient = 128 };

int snd_seq_open(snd_seq_t** handle, const char* name, int streams, int mode) {
    (void)name, (void)streams, (void)mode;
    struct stand_in_seq* seq = calloc(1, sizeof *seq);
    if (!seq)
        return -ENOMEM;
    if (pipe2(seq->never_readable, O_CLOEXEC) != 0) {
        free(seq);
        return -errno;
    }
    *handle = (snd_seq_t*)seq;
    return 0;
}

int snd_seq_close(snd_seq_t* handle) {
    struct stand_in_seq* seq = (struct stand_in_seq*)handle;
    close(seq->never_readable[0]);
    close(seq->never_readable[1]);
    free(seq);
    return 0;
}

int snd_seq_client_id(snd_seq_t* handle) {
    (void)handle;
    return kStandInClient;
}

int snd_seq_set_client_name(snd_seq_t* handle, const char* name) {
    (void)handle, (void)name;
    return 0;
}

int snd_seq_create_simple_port(snd_seq_t* handle, const char* name, unsigned int caps,
                               unsigned int type) {
    (void)name, (void)caps, (void)type;
    return ((struct stand_in_seq*)handle)->next_port++;
}

int snd_seq_delete_simple_port(snd_seq_t* handle, int port) {
    (void)handle, (void)port;
    return 0;
}

int snd_seq_alloc_queue(snd_seq_t* handle) {
    return ((struct stand_in_seq*)handle)->next_queue++;
}

int snd_seq_free_queue(snd_seq_t* handle, int q) {
    (void)handle, (void)q;
    return 0;
}

int snd_seq_control_queue(snd_seq_t* handle, int q, int type, int value, snd_seq_event_t* ev) {
    (void)handle, (void)q, (void)type, (void)value, (void)ev;
    return 0;
}

int snd_seq_get_queue_status(snd_seq_t* handle, int q, snd_seq_queue_status_t* status) {
    (void)handle, (void)q;
    memset(status, 0, snd_seq_queue_status_sizeof());
    return 0;
}

int snd_seq_get_queue_tempo(snd_seq_t* handle, int q, snd_seq_queue_tempo_t* tempo) {
    (void)handle, (void)q;
    memset(tempo, 0, snd_seq_queue_tempo_sizeof());
    return 0;
}

int snd_seq_set_queue_tempo(snd_seq_t* handle, int q, snd_seq_queue_tempo_t* tempo) {
    (void)handle, (void)q, (void)tempo;
    return 0;
}

int snd_seq_set_queue_timer(snd_seq_t* handle, int q, snd_seq_queue_timer_t* timer) {
    (void)handle, (void)q, (void)timer;
    return 0;
}

/* One descriptor that never becomes readable: a thread polling for input waits out its
 * time-out. */
int snd_seq_poll_descriptors_count(snd_seq_t* handle, short events) {
    (void)handle, (void)events;
    return 1;
}

int snd_seq_poll_descriptors(snd_seq_t* handle, struct pollfd* pfds, unsigned int space,
                             short events) {
    if (space < 1)
        return 0;
    pfds[0].fd = ((struct stand_in_seq*)handle)->never_readable[0];
    pfds[0].events = events;
    pfds[0].revents = 0;
    return 1;
}

int snd_seq_event_input(snd_seq_t* handle, snd_seq_event_t** ev) {
    (void)handle;
    *ev = NULL;
    return -EAGAIN;
}

int snd_seq_event_input_pending(snd_seq_t* handle, int fetch_sequencer) {
    (void)handle, (void)fetch_sequencer;
    return 0;
}

int snd_seq_event_output(snd_seq_t* handle, snd_seq_event_t* ev) {
    (void)handle, (void)ev;
    return 0;
}

int snd_seq_event_output_direct(snd_seq_t* handle, snd_seq_event_t* ev) {
    (void)handle, (void)ev;
    return 0;
}

int snd_seq_drain_output(snd_seq_t* handle) {
    (void)handle;
    return 0;
}

int snd_seq_drop_output(snd_seq_t* handle) {
    (void)handle;
    return 0;
}

int snd_seq_drop_input(snd_seq_t* handle) {
    (void)handle;
    return 0;
}

int snd_seq_remove_events(snd_seq_t* handle, snd_seq_remove_events_t* info) {
    (void)handle, (void)info;
    return 0;
}

/* No other client, no port of anyone's to look at. */
int snd_seq_query_next_client(snd_seq_t* handle, snd_seq_client_info_t* info) {
    (void)handle, (void)info;
    return -ENOENT;
}

int snd_seq_query_next_port(snd_seq_t* handle, snd_seq_port_info_t* info) {
    (void)handle, (void)info;
    return -ENOENT;
}

int snd_seq_get_any_client_info(snd_seq_t* handle, int client, snd_seq_client_info_t* info) {
    (void)handle, (void)client, (void)info;
    return -ENOENT;
}

int snd_seq_get_any_port_info(snd_seq_t* handle, int client, int port, snd_seq_port_info_t* info) {
    (void)handle, (void)client, (void)port, (void)info;
    return -ENOENT;
}

/* The host's own port: blank, for it to fill in and set back. */
int snd_seq_get_port_info(snd_seq_t* handle, int port, snd_seq_port_info_t* info) {
    (void)handle, (void)port;
    memset(info, 0, snd_seq_port_info_sizeof());
    return 0;
}

int snd_seq_set_port_info(snd_seq_t* handle, int port, snd_seq_port_info_t* info) {
    (void)handle, (void)port, (void)info;
    return 0;
}

int snd_seq_query_port_subscribers(snd_seq_t* handle, snd_seq_query_subscribe_t* subs) {
    (void)handle, (void)subs;
    return -ENOENT;
}

int snd_seq_subscribe_port(snd_seq_t* handle, snd_seq_port_subscribe_t* sub) {
    (void)handle, (void)sub;
    return -ENOENT;
}

int snd_seq_unsubscribe_port(snd_seq_t* handle, snd_seq_port_subscribe_t* sub) {
    (void)handle, (void)sub;
    return -ENOENT;
}
