-- Database schema of the central fetal-monitoring station.
-- Applied with the mariadb client to the selected database; safe to run again.
-- Every table is InnoDB in utf8mb4. Record and patient ids (doc_id, p_id) are
-- text. Columns the server writes as "an integer in text" are VARCHAR so that
-- an empty value stays possible. Every non-key column is nullable: the server
-- inserts NULL into several of them on purpose.

SET NAMES utf8mb4;

-- ---------------------------------------------------------------------------
-- Users and rights
-- ---------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS sys_user (
  sys_id        INT          NULL,
  user_name     VARCHAR(64)  NOT NULL,
  pass_word     VARCHAR(64)  NULL COMMENT 'MD5 digest, 32 upper-case hex digits',
  emp_code      VARCHAR(64)  NULL,
  emp_name      VARCHAR(64)  NULL,
  role_id       VARCHAR(32)  NULL COMMENT 'sys_role.sys_id',
  deleted       INT          NULL DEFAULT 0 COMMENT '1 = removed',
  login_times   INT          NULL DEFAULT 0,
  last_time     DATETIME     NULL,
  create_date   DATETIME     NULL,
  PRIMARY KEY (user_name),
  KEY ix_sys_user_sys_id (sys_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS sys_role (
  sys_id        INT          NOT NULL,
  `name`        VARCHAR(64)  NULL,
  `comment`     VARCHAR(255) NULL,
  PRIMARY KEY (sys_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS sys_role_action (
  role_sysid    INT          NOT NULL,
  action_sysid  INT          NOT NULL,
  PRIMARY KEY (role_sysid, action_sysid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS sys_role_device (
  role_sysid    INT          NOT NULL,
  device_sysid  INT          NOT NULL,
  PRIMARY KEY (role_sysid, device_sysid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The second key column is spelled reprot_sysid; clients use that name.
CREATE TABLE IF NOT EXISTS sys_role_report (
  role_sysid    INT          NOT NULL,
  reprot_sysid  INT          NOT NULL,
  PRIMARY KEY (role_sysid, reprot_sysid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Commands of the client that rights are granted for; name = component name.
CREATE TABLE IF NOT EXISTS sys_action (
  sys_id        INT          NOT NULL,
  `name`        VARCHAR(64)  NULL,
  description   VARCHAR(128) NULL,
  `type`        VARCHAR(32)  NULL,
  PRIMARY KEY (sys_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Devices, dictionaries and settings
-- ---------------------------------------------------------------------------

-- One row per bed. The server finds a bed by bed_no compared with a quoted
-- number; fhr_num and stop_minutes may be empty (then 1 and 0).
CREATE TABLE IF NOT EXISTS sys_device (
  sys_id          INT          NOT NULL,
  bed_no          VARCHAR(16)  NULL,
  `name`          VARCHAR(64)  NULL,
  hospital_bed_no VARCHAR(32)  NULL,
  fhr_num         VARCHAR(16)  NULL,
  stop_minutes    VARCHAR(16)  NULL,
  group_sysid     INT          NULL COMMENT 'dic_device_group.sys_id, 0 = none',
  deleted         INT          NULL DEFAULT 0,
  PRIMARY KEY (sys_id),
  KEY ix_sys_device_bed_no (bed_no)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Event dictionary; ids up to 100 are the system's own events, user-added
-- events get ids above 100 (out_id = sys_id, event_type 1).
CREATE TABLE IF NOT EXISTS dic_event (
  sys_id        INT          NOT NULL,
  out_id        INT          NULL,
  event_type    INT          NULL,
  event_name    VARCHAR(128) NULL,
  PRIMARY KEY (sys_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS dic_hospital (
  sys_id        INT          NOT NULL,
  `name`        VARCHAR(128) NULL,
  address       VARCHAR(255) NULL,
  telephone     VARCHAR(64)  NULL,
  PRIMARY KEY (sys_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Fetal alarm dictionary: one row per alarm name (texts and level 1-3) and
-- the limit settings fhr_high, fhr_low, fhr_high_times, fhr_low_times
-- (warn_value: bpm, bpm, seconds, seconds).
CREATE TABLE IF NOT EXISTS dic_warn (
  sys_id         VARCHAR(64)  NOT NULL,
  warn_type      VARCHAR(64)  NULL,
  warn_info      VARCHAR(128) NULL,
  warn_level     INT          NULL,
  warn_value     INT          NULL,
  `comment`      VARCHAR(255) NULL,
  warn_def_level INT          NULL,
  warn_def_value INT          NULL,
  PRIMARY KEY (sys_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Device groups; the form lists groups above 1000, the default group lies below.
CREATE TABLE IF NOT EXISTS dic_device_group (
  sys_id            INT          NOT NULL,
  device_group_name VARCHAR(64)  NULL,
  use_status        INT          NULL DEFAULT 1 COMMENT '1 shown, 0 hidden',
  PRIMARY KEY (sys_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS doctor (
  id            INT          NOT NULL AUTO_INCREMENT,
  doctorid      INT          NULL,
  `name`        VARCHAR(64)  NULL,
  phone         VARCHAR(32)  NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- System settings as name and value (AutoBeginTime, AutoStopTime in seconds).
CREATE TABLE IF NOT EXISTS sys_config (
  definition    VARCHAR(64)  NOT NULL,
  `value`       VARCHAR(255) NULL,
  description   VARCHAR(255) NULL,
  PRIMARY KEY (definition)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Restart and reboot schedule; the server only updates these rows.
CREATE TABLE IF NOT EXISTS startup_config (
  definition    VARCHAR(64)  NOT NULL,
  `value`       VARCHAR(255) NULL,
  PRIMARY KEY (definition)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Interface texts, one row per language, form and control.
CREATE TABLE IF NOT EXISTS sys_layout_res (
  sys_language  INT          NOT NULL,
  frm_name      VARCHAR(100) NOT NULL,
  ctl_name      VARCHAR(100) NOT NULL,
  ctl_text      VARCHAR(1024) NULL,
  ctl_hint      VARCHAR(1024) NULL,
  ctl_left      INT          NULL,
  ctl_top       INT          NULL,
  ctl_width     INT          NULL,
  ctl_height    INT          NULL,
  ctl_font      INT          NULL,
  `comment`     VARCHAR(255) NULL,
  PRIMARY KEY (sys_language, frm_name, ctl_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS sys_update_file (
  file_name     VARCHAR(255) NOT NULL,
  file_md5      VARCHAR(32)  NULL,
  file_size     BIGINT       NULL,
  update_time   DATETIME     NULL,
  PRIMARY KEY (file_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Id counters: max_id is the last id handed out for the table.
CREATE TABLE IF NOT EXISTS sys_id_create (
  table_name    VARCHAR(64)  NOT NULL,
  max_id        INT          NOT NULL DEFAULT 0,
  PRIMARY KEY (table_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Patients and records
-- ---------------------------------------------------------------------------

-- p_id "1000" is the placeholder patient of records without a patient.
CREATE TABLE IF NOT EXISTS patient (
  p_id            VARCHAR(32)  NOT NULL,
  `name`          VARCHAR(64)  NULL,
  sex             VARCHAR(8)   NULL,
  birthday        DATETIME     NULL,
  social_id       VARCHAR(32)  NULL,
  outpatient_id   VARCHAR(64)  NULL,
  inpatient_id    VARCHAR(64)  NULL,
  max_times       INT          NULL DEFAULT 0,
  last_time       DATETIME     NULL,
  create_time     DATETIME     NULL,
  create_operator VARCHAR(64)  NULL,
  phone           VARCHAR(32)  NULL,
  update_time     DATETIME     NULL,
  gravidaid       INT          NULL,
  old_pid         DATETIME     NULL COMMENT 'written as a date-time',
  last_menses     DATETIME     NULL,
  p_HIS_id        VARCHAR(64)  NULL,
  PRIMARY KEY (p_id),
  KEY ix_patient_last_time (last_time),
  KEY ix_patient_phone (phone),
  KEY ix_patient_outpatient (outpatient_id),
  KEY ix_patient_inpatient (inpatient_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per monitoring record; hosptial_id is spelled so on purpose.
CREATE TABLE IF NOT EXISTS document (
  doc_id                 VARCHAR(32)  NOT NULL,
  p_id                   VARCHAR(32)  NULL,
  times                  INT          NULL,
  bed_no                 INT          NULL,
  hospital_bed_no        VARCHAR(32)  NULL,
  happen_time            DATETIME     NULL,
  gp                     VARCHAR(32)  NULL,
  monitor_status         INT          NULL DEFAULT 0 COMMENT '1 monitoring, 2 ended',
  monitor_minutes        INT          NULL DEFAULT 0,
  monitor_dots           INT          NULL DEFAULT 0 COMMENT 'samples of 0.8 s',
  monitor_analgesia_dots INT          NULL DEFAULT 0,
  operator_id            VARCHAR(32)  NULL,
  hosptial_id            VARCHAR(32)  NULL,
  `comment`              VARCHAR(1024) NULL,
  deleted                INT          NULL DEFAULT 0,
  src                    INT          NULL DEFAULT 0,
  print_status           INT          NULL DEFAULT 0,
  controller             VARCHAR(64)  NULL,
  check_id               VARCHAR(64)  NULL,
  p_HIS_id               VARCHAR(64)  NULL,
  p_HIS_check_id         VARCHAR(64)  NULL,
  IsCloud                INT          NULL DEFAULT 0,
  IsHis                  INT          NULL COMMENT '1 from the HIS; NULL filed by hand',
  post_status            INT          NULL DEFAULT 0,
  alter_times            INT          NULL DEFAULT 0,
  start_index            INT          NULL COMMENT 'the monitor''s point index at position 0; NULL unknown',
  PRIMARY KEY (doc_id),
  KEY ix_document_p_id (p_id, times),
  KEY ix_document_happen_time (happen_time),
  KEY ix_document_bed_no (bed_no, monitor_status)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- A database made before the column (the saver stores without it too).
ALTER TABLE document ADD COLUMN IF NOT EXISTS
  start_index            INT          NULL COMMENT 'the monitor''s point index at position 0; NULL unknown';

-- Sample chunks of a record: one row per channel (data_type 1-15) and save.
CREATE TABLE IF NOT EXISTS document_data (
  doc_id        VARCHAR(32)  NOT NULL,
  data_type     INT          NOT NULL,
  order_no      INT          NOT NULL,
  doc_data      LONGBLOB     NULL,
  PRIMARY KEY (doc_id, data_type, order_no)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Alarm spans of a record; span_time is "0" while the span is open.
CREATE TABLE IF NOT EXISTS document_warn (
  doc_id        VARCHAR(32)  NOT NULL,
  fhr_no        INT          NOT NULL,
  doc_pos_begin INT          NOT NULL,
  doc_pos_end   INT          NULL,
  begin_time    DATETIME     NULL,
  warn_level    INT          NULL,
  warn_sysid    VARCHAR(64)  NOT NULL COMMENT 'alarm name, dic_warn.sys_id',
  warn_type     VARCHAR(64)  NULL,
  warn_info     VARCHAR(255) NULL,
  span_time     VARCHAR(32)  NULL,
  PRIMARY KEY (doc_id, fhr_no, doc_pos_begin, warn_sysid),
  KEY ix_document_warn_begin (doc_id, begin_time)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS document_bp_list (
  doc_id        VARCHAR(32)  NOT NULL,
  doc_pos       INT          NOT NULL,
  sbp           INT          NULL,
  dbp           INT          NULL,
  mbp           INT          NULL,
  local_time    VARCHAR(32)  NULL,
  PRIMARY KEY (doc_id, doc_pos)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS document_event (
  doc_id        VARCHAR(32)  NOT NULL,
  doc_pos       INT          NOT NULL,
  event_type    VARCHAR(16)  NULL,
  event_sysid   VARCHAR(16)  NOT NULL,
  fhr_no        INT          NOT NULL,
  event_name    VARCHAR(255) NULL,
  local_time    VARCHAR(32)  NULL,
  happen_time   DATETIME     NULL,
  PRIMARY KEY (doc_id, doc_pos, event_sysid, fhr_no)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Events found by the automatic analysis.
CREATE TABLE IF NOT EXISTS document_analyse_event (
  doc_id        VARCHAR(32)  NOT NULL,
  doc_pos       INT          NOT NULL,
  event_type    VARCHAR(16)  NULL,
  event_sysid   VARCHAR(16)  NOT NULL,
  fhr_no        INT          NOT NULL,
  event_name    VARCHAR(255) NULL,
  local_time    VARCHAR(32)  NULL,
  happen_time   DATETIME     NULL,
  keep_time     INT          NULL,
  peak          INT          NULL,
  PRIMARY KEY (doc_id, doc_pos, event_sysid, fhr_no)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Assessments
-- ---------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS document_base_analyse (
  doc_id          VARCHAR(32)  NOT NULL,
  operator_sysid  VARCHAR(32)  NOT NULL,
  operator_name   VARCHAR(64)  NULL,
  analyse_time    DATETIME     NOT NULL,
  fhr_no          VARCHAR(16)  NULL,
  begin_pos       VARCHAR(16)  NULL,
  data_len        VARCHAR(16)  NULL,
  analyse_method  VARCHAR(16)  NULL,
  analyse_result  LONGBLOB     NULL,
  ed_times        VARCHAR(32)  NULL,
  ld_times        VARCHAR(32)  NULL,
  vd_times        VARCHAR(32)  NULL,
  uc_times        VARCHAR(32)  NULL,
  uc_strong       VARCHAR(32)  NULL,
  uc_interval     VARCHAR(32)  NULL,
  uc_time         VARCHAR(32)  NULL,
  short_tv        VARCHAR(32)  NULL,
  computer_result VARCHAR(255) NULL,
  result_type     VARCHAR(16)  NULL,
  wave_type       VARCHAR(64)  NULL,
  signal_quality  VARCHAR(64)  NULL,
  diagnose        VARCHAR(2048) NULL,
  deleted         VARCHAR(4)   NULL DEFAULT '0',
  PRIMARY KEY (doc_id, operator_sysid, analyse_time)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- A record may hold several saved assessments, so doc_id is the row key of
-- change sets but is not unique here.
CREATE TABLE IF NOT EXISTS document_three_analyse (
  doc_id            VARCHAR(32)  NOT NULL,
  saveTime          DATETIME     NULL,
  operator_sysid    VARCHAR(32)  NULL,
  operator_name     VARCHAR(64)  NULL,
  startPos          VARCHAR(16)  NULL,
  endPos            VARCHAR(16)  NULL,
  `type`            VARCHAR(16)  NULL,
  BL_index          VARCHAR(16)  NULL,
  BLVariation_index VARCHAR(16)  NULL,
  speed_index       VARCHAR(16)  NULL,
  reduce_index      VARCHAR(16)  NULL,
  EARLY_DEC         VARCHAR(16)  NULL,
  LATE_DEC          VARCHAR(16)  NULL,
  VAR_DEC           VARCHAR(16)  NULL,
  EXTE_DEC          VARCHAR(16)  NULL,
  sine              VARCHAR(16)  NULL,
  fhr_no            VARCHAR(16)  NULL,
  speed             VARCHAR(16)  NULL,
  analyse_len       VARCHAR(16)  NULL,
  uterineNum        VARCHAR(32)  NULL,
  uterineStreng     VARCHAR(32)  NULL,
  time_interval     VARCHAR(32)  NULL,
  duration          VARCHAR(32)  NULL,
  ShortVariation    VARCHAR(32)  NULL,
  slow_ulter        VARCHAR(32)  NULL,
  diagnose          VARCHAR(2048) NULL,
  KEY ix_three_analyse_doc (doc_id, operator_sysid, saveTime)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Partogram and labour records (read by doc_id, written through change sets)
-- ---------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS graph_partogram (
  doc_id                VARCHAR(32)  NOT NULL,
  interspinal_diameter  VARCHAR(16)  NULL,
  intercristal_diameter VARCHAR(16)  NULL,
  external_conjugate    VARCHAR(16)  NULL,
  intertuberal_diameter VARCHAR(16)  NULL,
  due_date              VARCHAR(32)  NULL,
  begin_time            VARCHAR(32)  NULL,
  PRIMARY KEY (doc_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Observation table: eight rows per record, t0..t23 one per hour of labour.
CREATE TABLE IF NOT EXISTS graph_partogram_time (
  doc_id        VARCHAR(32)  NOT NULL,
  item_id       INT          NOT NULL,
  description   VARCHAR(64)  NULL,
  t0  VARCHAR(32) NULL, t1  VARCHAR(32) NULL, t2  VARCHAR(32) NULL, t3  VARCHAR(32) NULL,
  t4  VARCHAR(32) NULL, t5  VARCHAR(32) NULL, t6  VARCHAR(32) NULL, t7  VARCHAR(32) NULL,
  t8  VARCHAR(32) NULL, t9  VARCHAR(32) NULL, t10 VARCHAR(32) NULL, t11 VARCHAR(32) NULL,
  t12 VARCHAR(32) NULL, t13 VARCHAR(32) NULL, t14 VARCHAR(32) NULL, t15 VARCHAR(32) NULL,
  t16 VARCHAR(32) NULL, t17 VARCHAR(32) NULL, t18 VARCHAR(32) NULL, t19 VARCHAR(32) NULL,
  t20 VARCHAR(32) NULL, t21 VARCHAR(32) NULL, t22 VARCHAR(32) NULL, t23 VARCHAR(32) NULL,
  PRIMARY KEY (doc_id, item_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS graph_partogram_point (
  order_id      INT          NOT NULL,
  doc_id        VARCHAR(32)  NOT NULL,
  `type`        INT          NOT NULL,
  description   VARCHAR(64)  NULL,
  point_x       DOUBLE       NULL COMMENT 'hours from the left edge',
  point_y       DOUBLE       NULL COMMENT 'rows from the top line',
  PRIMARY KEY (order_id, doc_id, `type`),
  KEY ix_partogram_point_doc (doc_id, order_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS graph_beouthospital (
  doc_id        VARCHAR(32)  NOT NULL,
  PRIMARY KEY (doc_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS graph_beinhospital (
  doc_id        VARCHAR(32)  NOT NULL,
  PRIMARY KEY (doc_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS graph_beinhospital_disease (
  doc_id        VARCHAR(32)  NOT NULL,
  order_id      INT          NOT NULL,
  PRIMARY KEY (doc_id, order_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS graph_beinhospital_gestation (
  doc_id        VARCHAR(32)  NOT NULL,
  order_id      INT          NOT NULL,
  PRIMARY KEY (doc_id, order_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS graph_caesareanbirth (
  doc_id        VARCHAR(32)  NOT NULL,
  PRIMARY KEY (doc_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS graph_fetus (
  doc_id        VARCHAR(32)  NOT NULL,
  PRIMARY KEY (doc_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS graph_childbirth (
  doc_id        VARCHAR(32)  NOT NULL,
  PRIMARY KEY (doc_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The doctor of a record. Clients append rows without an id, so the database
-- numbers them.
CREATE TABLE IF NOT EXISTS dispatch (
  id            INT          NOT NULL AUTO_INCREMENT,
  doc_id        VARCHAR(32)  NULL,
  doctorid      INT          NULL,
  PRIMARY KEY (id),
  KEY ix_dispatch_doc (doc_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- User-defined reports
-- ---------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS sys_report (
  sys_id        INT          NOT NULL,
  out_id        INT          NULL,
  `name`        VARCHAR(128) NULL,
  rp_data       LONGBLOB     NULL COMMENT 'report template',
  PRIMARY KEY (sys_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS sys_report_sql (
  sys_id        INT          NULL,
  rp_sysid      INT          NOT NULL,
  sort_no       INT          NOT NULL,
  `name`        VARCHAR(128) NULL,
  sql_str       TEXT         NULL,
  PRIMARY KEY (rp_sysid, sort_no)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS sys_report_params (
  sys_id        INT          NULL,
  rp_sysid      INT          NOT NULL,
  `name`        VARCHAR(64)  NOT NULL,
  caption       VARCHAR(128) NULL,
  logic_name    VARCHAR(64)  NULL,
  default_value VARCHAR(255) NULL,
  data_type     VARCHAR(32)  NULL,
  PRIMARY KEY (rp_sysid, `name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Multi-parameter records (kept for the clients; the server serves no data)
-- ---------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS param_document (
  doc_id        VARCHAR(32)  NOT NULL,
  p_id          VARCHAR(32)  NOT NULL,
  times         INT          NULL,
  bed_no        VARCHAR(32)  NULL,
  net_id        INT          NULL,
  `name`        VARCHAR(64)  NULL,
  age           INT          NULL,
  inpatient_id  VARCHAR(64)  NULL,
  outpatient_id VARCHAR(64)  NULL,
  start_time    DATETIME     NULL,
  monitor_dots  INT          NULL DEFAULT 0 COMMENT 'seconds stored',
  `comment`     VARCHAR(1024) NULL,
  PRIMARY KEY (doc_id, p_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS param_data (
  doc_id        VARCHAR(32)  NOT NULL,
  data_type     INT          NOT NULL,
  order_no      INT          NOT NULL,
  doc_data      LONGBLOB     NULL,
  PRIMARY KEY (doc_id, data_type, order_no)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS param_bp_list (
  doc_id        VARCHAR(32)  NOT NULL,
  local_time    DATETIME     NOT NULL,
  doc_pos       INT          NULL,
  sbp           INT          NULL,
  dbp           INT          NULL,
  mbp           INT          NULL,
  PRIMARY KEY (doc_id, local_time)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Read by table id only; the ids themselves come from sys_id_create.
CREATE TABLE IF NOT EXISTS param_doc_id (
  max_id        INT          NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS param_p_id (
  max_id        INT          NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Alarm dictionary of the multi-parameter monitoring (hr_high, spo2_low, ...).
CREATE TABLE IF NOT EXISTS param_dic_warn (
  sys_id         VARCHAR(64)  NOT NULL,
  warn_type      VARCHAR(64)  NULL,
  warn_info      VARCHAR(128) NULL,
  warn_level     INT          NULL,
  warn_value     INT          NULL,
  `comment`      VARCHAR(255) NULL,
  warn_def_level INT          NULL,
  warn_def_value INT          NULL,
  PRIMARY KEY (sys_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE IF NOT EXISTS param_warn (
  doc_id        VARCHAR(32)  NOT NULL,
  doc_pos_begin INT          NOT NULL,
  doc_pos_end   INT          NULL,
  begin_time    DATETIME     NULL,
  warn_level    INT          NULL,
  warn_sysid    VARCHAR(64)  NOT NULL,
  warn_type     VARCHAR(64)  NULL,
  warn_info     VARCHAR(255) NULL,
  span_time     VARCHAR(32)  NULL,
  PRIMARY KEY (doc_id, doc_pos_begin, warn_sysid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Queues and logs
-- ---------------------------------------------------------------------------

-- Cloud records whose phone number matched no patient yet.
CREATE TABLE IF NOT EXISTS remote_document_not_patient (
  doc_id        VARCHAR(32)  NOT NULL,
  phone         VARCHAR(32)  NULL,
  PRIMARY KEY (doc_id),
  KEY ix_remote_doc_phone (phone)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- Cloud records whose report still has to be uploaded.
CREATE TABLE IF NOT EXISTS document_not_uploaded (
  doc_id        VARCHAR(32)  NOT NULL,
  p_id          VARCHAR(32)  NULL,
  PRIMARY KEY (doc_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- log_app: "c" rows sent by a client, "s" the server's own.
CREATE TABLE IF NOT EXISTS sys_log (
  create_time   DATETIME     NULL,
  host_name     VARCHAR(128) NULL,
  host_ip       VARCHAR(64)  NULL,
  log_type      VARCHAR(64)  NULL,
  log_str       TEXT         NULL,
  log_app       VARCHAR(8)   NULL,
  KEY ix_sys_log_time (create_time)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
