/* librvx: live video, audio and metadata over IP between senders and receivers.
 *
 * Threading: a sender accepts video and audio sends from two threads at once, and metadata,
 * connection-metadata and tally calls from any thread. A receiver accepts metadata, tally,
 * connection-metadata and camera-control calls from any thread while another thread captures.
 * Create and destroy calls must not race with other calls on the same instance.
 *
 * Buffers: a send copies or encodes what it needs before it returns, so the caller may reuse
 * its buffer at once. A captured frame stays valid until the free call of its kind.
 */
#ifndef RVXLIB_H
#define RVXLIB_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define RVXLIB_API __attribute__((visibility("default")))
#else
#define RVXLIB_API
#endif

/* Timecode value that asks the SDK to stamp the frame itself (100 ns units since the Unix epoch). */
#define RVXlib_send_timecode_synthesize INT64_MAX

#define RVXLIB_FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
     ((uint32_t)(uint8_t)(d) << 24))

/* Picture layouts. UYVY: 8-bit 4:2:2, bytes U Y0 V Y1. BGRA: 8-bit B G R A. P216: a plane of
 * 16-bit luma, then a plane of interleaved 16-bit Cb Cr, each line_stride_in_bytes per line. */
typedef enum RVXlib_FourCC_video_type_e {
    RVXlib_FourCC_type_UYVY = RVXLIB_FOURCC('U', 'Y', 'V', 'Y'),
    RVXlib_FourCC_type_BGRA = RVXLIB_FOURCC('B', 'G', 'R', 'A'),
    RVXlib_FourCC_type_P216 = RVXLIB_FOURCC('P', '2', '1', '6')
} RVXlib_FourCC_video_type_e;

typedef enum RVXlib_frame_format_type_e {
    RVXlib_frame_format_type_interleaved = 0,
    RVXlib_frame_format_type_progressive = 1,
    RVXlib_frame_format_type_field_0 = 2,
    RVXlib_frame_format_type_field_1 = 3
} RVXlib_frame_format_type_e;

typedef enum RVXlib_frame_type_e {
    RVXlib_frame_type_none = 0,
    RVXlib_frame_type_video = 1,
    RVXlib_frame_type_audio = 2,
    RVXlib_frame_type_metadata = 3,
    RVXlib_frame_type_error = 4,
    /* The sender's connection metadata arrived or changed (see ptz_is_supported, get_web_control). */
    RVXlib_frame_type_status_change = 100
} RVXlib_frame_type_e;

/* What pictures a receiver hands out. */
typedef enum RVXlib_recv_color_format_e {
    RVXlib_recv_color_format_BGRA = 0,        /* always BGRA */
    RVXlib_recv_color_format_UYVY_BGRA = 1,   /* UYVY; BGRA pictures (which may carry alpha) stay BGRA */
    RVXlib_recv_color_format_UYVY = 2,        /* always UYVY (alpha dropped) */
    RVXlib_recv_color_format_best = 101       /* as sent: UYVY, BGRA or P216 kept */
} RVXlib_recv_color_format_e;

typedef enum RVXlib_recv_bandwidth_e {
    RVXlib_recv_bandwidth_metadata_only = -10,
    RVXlib_recv_bandwidth_audio_only = 10,
    RVXlib_recv_bandwidth_lowest = 0,         /* a smaller proxy picture */
    RVXlib_recv_bandwidth_highest = 100
} RVXlib_recv_bandwidth_e;

typedef struct RVXlib_source_t {
    const char* p_rvx_name;     /* "MACHINE (CHANNEL)" */
    const char* p_url_address;  /* "ip:port"; may be NULL or empty to find the name on the network */
} RVXlib_source_t;

typedef struct RVXlib_video_frame_t {
    int xres, yres;
    uint32_t FourCC;
    int frame_rate_N, frame_rate_D;
    float picture_aspect_ratio;               /* 0: xres / yres */
    int frame_format_type;                    /* RVXlib_frame_format_type_e */
    int64_t timecode;                         /* 100 ns units; RVXlib_send_timecode_synthesize */
    uint8_t* p_data;
    int line_stride_in_bytes;                 /* 0: tightly packed */
} RVXlib_video_frame_t;

typedef struct RVXlib_video_frame_v2_t {
    int xres, yres;
    uint32_t FourCC;
    int frame_rate_N, frame_rate_D;
    float picture_aspect_ratio;
    int frame_format_type;
    int64_t timecode;
    uint8_t* p_data;
    int line_stride_in_bytes;
    const char* p_metadata;                   /* zero-terminated XML or NULL */
    int64_t timestamp;                        /* on capture: the sender's wall clock at send, 100 ns */
} RVXlib_video_frame_v2_t;

/* Planar 32-bit float; channel c starts at p_data + c * channel_stride_in_bytes. */
typedef struct RVXlib_audio_frame_v2_t {
    int sample_rate;
    int no_channels;
    int no_samples;
    int64_t timecode;
    float* p_data;
    int channel_stride_in_bytes;              /* 0 on send: no_samples * 4 */
    const char* p_metadata;
    int64_t timestamp;
} RVXlib_audio_frame_v2_t;

/* On send, length counts the text with or without its terminating zero; 0 means "up to the
 * zero". Captured texts are always zero-terminated, and length counts the text without it. */
typedef struct RVXlib_metadata_frame_t {
    int length;
    int64_t timecode;
    char* p_data;
} RVXlib_metadata_frame_t;

typedef struct RVXlib_tally_t {
    bool on_program;
    bool on_preview;
} RVXlib_tally_t;

/* ---- library ---- */
RVXLIB_API bool RVXlib_initialize(void);
RVXLIB_API void RVXlib_destroy(void);
RVXLIB_API const char* RVXlib_version(void);
RVXLIB_API bool RVXlib_is_supported_CPU(void);

/* ---- finder ---- */
typedef struct RVXlib_find_instance_type* RVXlib_find_instance_t;

typedef struct RVXlib_find_create_t {
    bool show_local_sources;
    const char* p_groups;       /* comma list; NULL: the configured receive groups */
    const char* p_extra_ips;    /* comma list of host or host:port; NULL: none */
} RVXlib_find_create_t;

RVXLIB_API RVXlib_find_instance_t RVXlib_find_create_v2(const RVXlib_find_create_t* p_create_settings);
RVXLIB_API void RVXlib_find_destroy(RVXlib_find_instance_t p_instance);
/* The array stays valid until the next call on this finder or its destruction. */
RVXLIB_API const RVXlib_source_t* RVXlib_find_get_current_sources(RVXlib_find_instance_t p_instance,
                                                                  uint32_t* p_no_sources);
/* True when the list changed within the time-out. */
RVXLIB_API bool RVXlib_find_wait_for_sources(RVXlib_find_instance_t p_instance, uint32_t timeout_in_ms);

/* ---- sender ---- */
typedef struct RVXlib_send_instance_type* RVXlib_send_instance_t;

typedef struct RVXlib_send_create_t {
    const char* p_rvx_name;     /* channel name; the source is announced as "MACHINE (CHANNEL)" */
    const char* p_groups;       /* comma list; NULL: the configured send groups */
    bool clock_video;           /* video sends return at the frame rate; unclocked ones as soon as
                                   a receiver can take the frame (with none, after 10 ms) */
    bool clock_audio;           /* audio sends return at the sample rate */
} RVXlib_send_create_t;

RVXLIB_API RVXlib_send_instance_t RVXlib_send_create(const RVXlib_send_create_t* p_create_settings);
RVXLIB_API void RVXlib_send_destroy(RVXlib_send_instance_t p_instance);
RVXLIB_API const RVXlib_source_t* RVXlib_send_get_source_name(RVXlib_send_instance_t p_instance);
RVXLIB_API void RVXlib_send_send_video(RVXlib_send_instance_t p_instance, const RVXlib_video_frame_t* p_video_data);
RVXLIB_API void RVXlib_send_send_video_v2(RVXlib_send_instance_t p_instance,
                                          const RVXlib_video_frame_v2_t* p_video_data);
RVXLIB_API void RVXlib_send_send_audio(RVXlib_send_instance_t p_instance, const RVXlib_audio_frame_v2_t* p_audio_data);
RVXLIB_API void RVXlib_send_send_metadata(RVXlib_send_instance_t p_instance,
                                          const RVXlib_metadata_frame_t* p_metadata);
/* Metadata sent from receivers (custom XML, KVM, camera control, their connection metadata).
 * Returns RVXlib_frame_type_metadata or RVXlib_frame_type_none. */
RVXLIB_API int RVXlib_send_capture(RVXlib_send_instance_t p_instance, RVXlib_metadata_frame_t* p_metadata,
                                   uint32_t timeout_in_ms);
RVXLIB_API void RVXlib_send_free_metadata(RVXlib_send_instance_t p_instance,
                                          const RVXlib_metadata_frame_t* p_metadata);
/* Combined tally of all connected receivers; true when it changed since the last call. */
RVXLIB_API bool RVXlib_send_get_tally(RVXlib_send_instance_t p_instance, RVXlib_tally_t* p_tally,
                                      uint32_t timeout_in_ms);
/* Waits up to the time-out for at least one connection; returns the count. */
RVXLIB_API int RVXlib_send_get_no_connections(RVXlib_send_instance_t p_instance, uint32_t timeout_in_ms);
/* Appended to this sender's connection metadata: sent to every later connection and to the
 * existing ones at once. */
RVXLIB_API void RVXlib_send_add_connection_metadata(RVXlib_send_instance_t p_instance,
                                                    const RVXlib_metadata_frame_t* p_metadata);
RVXLIB_API void RVXlib_send_clear_connection_metadata(RVXlib_send_instance_t p_instance);

/* ---- receiver ---- */
typedef struct RVXlib_recv_instance_type* RVXlib_recv_instance_t;

typedef struct RVXlib_recv_create_t {
    RVXlib_source_t source_to_connect_to;
    int color_format;           /* RVXlib_recv_color_format_e */
    int bandwidth;              /* RVXlib_recv_bandwidth_e */
    bool allow_video_fields;    /* false: field pairs arrive woven into interlaced frames */
} RVXlib_recv_create_t;

typedef struct RVXlib_recv_create_v3_t {
    RVXlib_source_t source_to_connect_to;
    int color_format;
    int bandwidth;
    bool allow_video_fields;
    const char* p_rvx_recv_name; /* shown to the sender; NULL: "rvx receiver" */
} RVXlib_recv_create_v3_t;

RVXLIB_API RVXlib_recv_instance_t RVXlib_recv_create_v2(const RVXlib_recv_create_t* p_create_settings);
RVXLIB_API RVXlib_recv_instance_t RVXlib_recv_create_v3(const RVXlib_recv_create_v3_t* p_create_settings);
RVXLIB_API void RVXlib_recv_destroy(RVXlib_recv_instance_t p_instance);
/* Any slot may be NULL: frames of that kind are then discarded. */
RVXLIB_API int RVXlib_recv_capture_v2(RVXlib_recv_instance_t p_instance, RVXlib_video_frame_v2_t* p_video_data,
                                      RVXlib_audio_frame_v2_t* p_audio_data, RVXlib_metadata_frame_t* p_metadata,
                                      uint32_t timeout_in_ms);
/* With the receiver the frame came from, before it is destroyed: a raw picture from a sender on this
   host lies in the sender's shared memory, and its slot goes back to the sender here. */
RVXLIB_API void RVXlib_recv_free_video_v2(RVXlib_recv_instance_t p_instance,
                                          const RVXlib_video_frame_v2_t* p_video_data);
RVXLIB_API void RVXlib_recv_free_audio_v2(RVXlib_recv_instance_t p_instance,
                                          const RVXlib_audio_frame_v2_t* p_audio_data);
RVXLIB_API void RVXlib_recv_free_metadata(RVXlib_recv_instance_t p_instance,
                                          const RVXlib_metadata_frame_t* p_metadata);
RVXLIB_API void RVXlib_recv_free_string(RVXlib_recv_instance_t p_instance, const char* p_string);
/* Upstream to the sender; false while not connected (the frame is then dropped). */
RVXLIB_API bool RVXlib_recv_send_metadata(RVXlib_recv_instance_t p_instance, const RVXlib_metadata_frame_t* p_metadata);
/* Kept and sent again after every reconnection. */
RVXLIB_API bool RVXlib_recv_set_tally(RVXlib_recv_instance_t p_instance, const RVXlib_tally_t* p_tally);
RVXLIB_API void RVXlib_recv_add_connection_metadata(RVXlib_recv_instance_t p_instance,
                                                    const RVXlib_metadata_frame_t* p_metadata);
RVXLIB_API void RVXlib_recv_clear_connection_metadata(RVXlib_recv_instance_t p_instance);
/* 1 while connected to the sender, else 0. */
RVXLIB_API int RVXlib_recv_get_no_connections(RVXlib_recv_instance_t p_instance);
/* Video frames received, video frames dropped because capture fell behind, and the bytes of
 * video that came over the network, since creation. Any pointer may be NULL. */
RVXLIB_API void RVXlib_recv_get_performance(RVXlib_recv_instance_t p_instance, int64_t* p_video_received,
                                            int64_t* p_video_dropped, int64_t* p_video_bytes);
/* The transport of the current connection's pictures and sound: "tcp", "rudp", "udp" or
 * "multicast"; NULL while not connected. The text lives as long as the library. */
RVXLIB_API const char* RVXlib_recv_get_transport(RVXlib_recv_instance_t p_instance);
/* Video frames and audio buffers that a datagram transport lost (pieces of them or all of them,
 * dropped whole), and the datagrams it refused (from other addresses, of other streams,
 * malformed), since creation. Any pointer may be NULL. */
RVXLIB_API void RVXlib_recv_get_losses(RVXlib_recv_instance_t p_instance, int64_t* p_video_lost,
                                       int64_t* p_audio_lost, int64_t* p_datagrams_refused);

/* Camera control, from the sender's connection metadata and sent upstream as metadata elements.
 * Each returns false while the receiver is not connected. */
RVXLIB_API bool RVXlib_recv_ptz_is_supported(RVXlib_recv_instance_t p_instance);
/* The source's web page (web_control of its rvx_capabilities element), or NULL. Free it with
 * RVXlib_recv_free_string. */
RVXLIB_API const char* RVXlib_recv_get_web_control(RVXlib_recv_instance_t p_instance);
RVXLIB_API bool RVXlib_recv_ptz_zoom(RVXlib_recv_instance_t p_instance, float zoom_value);
RVXLIB_API bool RVXlib_recv_ptz_zoom_speed(RVXlib_recv_instance_t p_instance, float zoom_speed);
RVXLIB_API bool RVXlib_recv_ptz_pan_tilt(RVXlib_recv_instance_t p_instance, float pan_value, float tilt_value);
RVXLIB_API bool RVXlib_recv_ptz_pan_tilt_speed(RVXlib_recv_instance_t p_instance, float pan_speed, float tilt_speed);
RVXLIB_API bool RVXlib_recv_ptz_store_preset(RVXlib_recv_instance_t p_instance, int preset_no);
RVXLIB_API bool RVXlib_recv_ptz_recall_preset(RVXlib_recv_instance_t p_instance, int preset_no, float speed);
RVXLIB_API bool RVXlib_recv_ptz_auto_focus(RVXlib_recv_instance_t p_instance);
RVXLIB_API bool RVXlib_recv_ptz_focus(RVXlib_recv_instance_t p_instance, float focus_value);
RVXLIB_API bool RVXlib_recv_ptz_focus_speed(RVXlib_recv_instance_t p_instance, float focus_speed);
RVXLIB_API bool RVXlib_recv_ptz_white_balance_auto(RVXlib_recv_instance_t p_instance);
RVXLIB_API bool RVXlib_recv_ptz_white_balance_manual(RVXlib_recv_instance_t p_instance, float red, float blue);
RVXLIB_API bool RVXlib_recv_ptz_exposure_auto(RVXlib_recv_instance_t p_instance);
RVXLIB_API bool RVXlib_recv_ptz_exposure_manual(RVXlib_recv_instance_t p_instance, float exposure_level);
RVXLIB_API bool RVXlib_recv_ptz_exposure_manual_v2(RVXlib_recv_instance_t p_instance, float iris, float gain,
                                                   float shutter_speed);

#ifdef __cplusplus
}
#endif

#endif /* RVXLIB_H */
