-- First rows of a new station database. Every statement is INSERT IGNORE, or
-- raises an id counter to at least the ids seeded here, so running the file
-- again adds what is missing and changes nothing that exists (edited settings
-- keep their values, counters never go down).

SET NAMES utf8mb4;

-- ---------------------------------------------------------------------------
-- Placeholder patient: records without a patient point to p_id "1000". Lists
-- and searches leave it out; the server never updates it.
-- ---------------------------------------------------------------------------
INSERT IGNORE INTO patient (p_id, `name`, max_times, create_time, create_operator)
VALUES ('1000', '', 0, '2000-01-01 00:00:00', '0001');

-- ---------------------------------------------------------------------------
-- First administrator.
-- Default login: user "admin", password "admin" (pass_word = MD5 of "admin",
-- upper-case hex). Change it after the installation. Role 1 is also the role
-- that new users start with; its rights (sys_role_action) are granted once the
-- actions table is filled.
-- ---------------------------------------------------------------------------
INSERT IGNORE INTO sys_role (sys_id, `name`, `comment`)
VALUES (1, '系统管理员', '安装时创建');

INSERT IGNORE INTO sys_user (sys_id, user_name, pass_word, emp_code, emp_name, role_id, deleted,
                             login_times, last_time, create_date)
VALUES (1, 'admin', '21232F297A57A5A743894A0E4A801FC3', '0001', '管理员', '1', 0,
        0, NULL, '2000-01-01 00:00:00');

-- ---------------------------------------------------------------------------
-- The commands of the client's forms that rights are granted for (name = the
-- action's component name), all granted to the administrator's role: the main
-- window's (type main) and the monitoring window's (type monitor). A form that
-- puts a command under the rights adds its row and grant here. Ids from 101,
-- clear of the ids a site adds by hand.
-- ---------------------------------------------------------------------------
INSERT IGNORE INTO sys_action (sys_id, `name`, description, `type`) VALUES
  (101, 'actSysConfig', '系统设置', 'main'),
  (102, 'actDocManager', '档案管理', 'main'),
  (103, 'actClose', '退出', 'main'),
  (104, 'actUserManager', '用户管理', 'main'),
  (105, 'actSystemUpdate', '系统更新', 'main'),
  (106, 'actAlarmPause', '暂停报警音', 'main'),
  (107, 'actAlarmMute', '报警静音', 'main'),
  (108, 'actAlarmTest', '报警测试', 'main'),
  (109, 'actReportManager', '报表设计', 'main'),
  (110, 'actReportShow', '报表查看', 'main'),
  (111, 'actDisplayLog', '系统日志', 'main'),
  (112, 'actAbout', '关于', 'main'),
  (113, 'actDisplayConfig', '显示设置', 'main'),
  (114, 'actMonitorConfig', '胎监设置', 'main'),
  (115, 'actMaintain', '维护设置', 'main'),
  (116, 'actFetalSetting', '胎监设置', 'main'),
  (117, 'actHighSet', '高级设置', 'main'),
  (118, 'actMonitorStart', '开始监护', 'monitor'),
  (119, 'actMonitorPrint', '打印报告', 'monitor'),
  (120, 'actMonitorMachineControl', '子机控制', 'monitor'),
  (121, 'actMonitorAnalyse', '曲线分析', 'monitor'),
  (122, 'actMonitorSet', '监护设置', 'monitor'),
  (123, 'actMonitorPartogram', '产程图', 'monitor');

INSERT IGNORE INTO sys_role_action (role_sysid, action_sysid) VALUES
  (1, 101),
  (1, 102),
  (1, 103),
  (1, 104),
  (1, 105),
  (1, 106),
  (1, 107),
  (1, 108),
  (1, 109),
  (1, 110),
  (1, 111),
  (1, 112),
  (1, 113),
  (1, 114),
  (1, 115),
  (1, 116),
  (1, 117),
  (1, 118),
  (1, 119),
  (1, 120),
  (1, 121),
  (1, 122),
  (1, 123);

-- The user and role administration form's own commands, granted to the
-- administrator's role (ids from 130; actClose is the main window's).
INSERT IGNORE INTO sys_action (sys_id, `name`, description, `type`) VALUES
  (130, 'actDicHospitalRefersh', '用户管理-刷新医院信息', 'user'),
  (131, 'actUserRefersh', '用户管理-刷新用户', 'user'),
  (132, 'actUserEdit', '用户管理-编辑用户', 'user'),
  (133, 'actUserAdd', '用户管理-新增用户', 'user'),
  (134, 'actRoleRefersh', '用户管理-刷新角色', 'user'),
  (135, 'actRoleAdd', '用户管理-增加角色', 'user'),
  (136, 'actRoleSave', '用户管理-保存角色', 'user'),
  (137, 'actRoleActions', '用户管理-角色功能', 'user'),
  (138, 'actRoleDevices', '用户管理-角色设备', 'user'),
  (139, 'actDoctorRefresh', '用户管理-刷新医生', 'user');

INSERT IGNORE INTO sys_role_action (role_sysid, action_sysid) VALUES
  (1, 130), (1, 131), (1, 132), (1, 133), (1, 134), (1, 135), (1, 136), (1, 137), (1, 138), (1, 139);

-- The records archive's delete command, granted to the administrator's role.
INSERT IGNORE INTO sys_action (sys_id, `name`, description, `type`) VALUES
  (140, 'actDocumentDelete', '档案管理-删除档案', 'archive');
INSERT IGNORE INTO sys_role_action (role_sysid, action_sysid) VALUES (1, 140);

-- Editing a record in the patient-document editor, granted to the
-- administrator's role; without it the editor is read-only.
INSERT IGNORE INTO sys_action (sys_id, `name`, description, `type`) VALUES
  (141, 'actDocumentEdit', '档案资料-编辑档案', 'archive');
INSERT IGNORE INTO sys_role_action (role_sysid, action_sysid) VALUES (1, 141);

-- Default device group; groups that users add get ids above 1000.
INSERT IGNORE INTO dic_device_group (sys_id, device_group_name, use_status)
VALUES (1, '默认', 1);

-- ---------------------------------------------------------------------------
-- Event dictionary. Ids up to 100 are the events the system marks itself
-- (TOCO zero, change of bed, event from a bedside unit); ids above 100 are the
-- events staff pick from the dictionary.
-- ---------------------------------------------------------------------------
INSERT IGNORE INTO dic_event (sys_id, out_id, event_type, event_name) VALUES
  (1,   1,   1, '宫缩调零'),
  (7,   7,   7, '转床'),
  (9,   9,   9, '床旁机事件'),
  (101, 101, 1, '吸氧'),
  (102, 102, 1, '改变体位'),
  (103, 103, 1, '阴道检查'),
  (104, 104, 1, '人工破膜'),
  (105, 105, 1, '静滴缩宫素'),
  (106, 106, 1, '声振刺激'),
  (107, 107, 1, '硬膜外麻醉'),
  (108, 108, 1, '排尿');

-- ---------------------------------------------------------------------------
-- Fetal alarm dictionary. The four limit rows are read by every bed document
-- (bpm and seconds). Every alarm name a bed raises has a row with its type,
-- text and level: 3 high, 2 medium, 1 low. warn_def_* hold the values that
-- "restore defaults" puts back.
-- ---------------------------------------------------------------------------
INSERT IGNORE INTO dic_warn (sys_id, warn_type, warn_info, warn_level, warn_value, `comment`,
                             warn_def_level, warn_def_value) VALUES
  -- limits and FHR alarms
  ('fhr_high',              '胎心报警', '胎心率过高',         3, 160, '胎心率报警上限(bpm)',     3, 160),
  ('fhr_low',               '胎心报警', '胎心率过低',         3, 110, '胎心率报警下限(bpm)',     3, 110),
  ('fhr_high_times',        '胎心报警', '胎心率持续过高时间', 2, 10,  '超过上限多少秒后报警',    2, 10),
  ('fhr_low_times',         '胎心报警', '胎心率持续过低时间', 2, 10,  '低于下限多少秒后报警',    2, 10),
  ('fhr_disconnected',      '胎心报警', '胎心信号丢失',       2, 0,   NULL, 2, 0),
  ('fhr_off',               '胎心报警', '胎心探头脱落',       2, 0,   NULL, 2, 0),
  ('detector_off',          '设备报警', '探头脱落',           2, 0,   NULL, 2, 0),
  ('detector_poweroff',     '设备报警', '探头电量不足',       2, 0,   NULL, 2, 0),
  -- maternal ECG
  ('ecg_ra_disconnected',   '心电报警', '心电RA导联脱落',     1, 0,   NULL, 1, 0),
  ('ecg_la_disconnected',   '心电报警', '心电LA导联脱落',     1, 0,   NULL, 1, 0),
  ('ecg_lr_disconnected',   '心电报警', '心电LR导联脱落',     1, 0,   NULL, 1, 0),
  ('ecg_ll_disconnected',   '心电报警', '心电LL导联脱落',     1, 0,   NULL, 1, 0),
  ('ecg_1v_disconnected',   '心电报警', '心电V导联脱落',      1, 0,   NULL, 1, 0),
  ('ecg_1i_polarization',   '心电报警', '心电I导联极化',      1, 0,   NULL, 1, 0),
  ('ecg_ii_polarization',   '心电报警', '心电II导联极化',     1, 0,   NULL, 1, 0),
  ('ecg_1v_polarization',   '心电报警', '心电V导联极化',      1, 0,   NULL, 1, 0),
  ('ecg_high',              '心电报警', '心率过高',           2, 0,   NULL, 2, 0),
  ('ecg_low',               '心电报警', '心率过低',           2, 0,   NULL, 2, 0),
  ('ecg_stop',              '心电报警', '心脏停搏',           3, 0,   NULL, 3, 0),
  -- respiration
  ('resp_asphyxiation',     '呼吸报警', '呼吸窒息',           3, 0,   NULL, 3, 0),
  ('resp_high',             '呼吸报警', '呼吸率过高',         2, 0,   NULL, 2, 0),
  ('resp_low',              '呼吸报警', '呼吸率过低',         2, 0,   NULL, 2, 0),
  ('resp_disconnected',     '呼吸报警', '呼吸信号丢失',       1, 0,   NULL, 1, 0),
  -- SpO2 and pulse
  ('spo2_high',             '血氧报警', '血氧饱和度过高',     2, 0,   NULL, 2, 0),
  ('spo2_low',              '血氧报警', '血氧饱和度过低',     3, 0,   NULL, 3, 0),
  ('spo2_disconnected',     '血氧报警', '血氧探头脱落',       1, 0,   NULL, 1, 0),
  ('spo2_pulse_high',       '血氧报警', '脉率过高',           2, 0,   NULL, 2, 0),
  ('spo2_pulse_low',        '血氧报警', '脉率过低',           2, 0,   NULL, 2, 0),
  ('spo2_search',           '血氧报警', '血氧搜索脉搏',       1, 0,   NULL, 1, 0),
  ('spo2_serch_overtime',   '血氧报警', '血氧搜索脉搏超时',   2, 0,   NULL, 2, 0),
  -- temperature
  ('temp_high',             '体温报警', '体温过高',           2, 0,   NULL, 2, 0),
  ('temp_low',              '体温报警', '体温过低',           2, 0,   NULL, 2, 0),
  ('temp_disconnected',     '体温报警', '体温探头脱落',       1, 0,   NULL, 1, 0),
  ('temp_pass_low',         '体温报警', '体温低于测量范围',   1, 0,   NULL, 1, 0),
  ('temp_pass_high',        '体温报警', '体温高于测量范围',   1, 0,   NULL, 1, 0),
  -- non-invasive blood pressure
  ('nibp_fail',             '血压报警', '血压测量失败',       1, 0,   NULL, 1, 0),
  ('nibp_loose',            '血压报警', '袖带松脱',           1, 0,   NULL, 1, 0),
  ('nibp_air_leak',         '血压报警', '袖带漏气',           1, 0,   NULL, 1, 0),
  ('nibp_pressure_wrong',   '血压报警', '气压错误',           1, 0,   NULL, 1, 0),
  ('nibp_signal_weak',      '血压报警', '血压信号弱',         1, 0,   NULL, 1, 0),
  ('nibp_over_range',       '血压报警', '血压超出测量范围',   1, 0,   NULL, 1, 0),
  ('nibp_over_movement',    '血压报警', '测量时运动过度',     1, 0,   NULL, 1, 0),
  ('nibp_high',             '血压报警', '血压过压',           2, 0,   NULL, 2, 0),
  ('nibp_signal_full',      '血压报警', '血压信号饱和',       1, 0,   NULL, 1, 0),
  ('nibp_gas_leak',         '血压报警', '气路漏气',           1, 0,   NULL, 1, 0),
  ('nibp_system_fail',      '血压报警', '血压系统错误',       1, 0,   NULL, 1, 0),
  ('nibp_overtime',         '血压报警', '血压测量超时',       1, 0,   NULL, 1, 0),
  ('nibp_wrong_type',       '血压报警', '袖带类型错误',       1, 0,   NULL, 1, 0),
  ('nibp_over_press',       '血压报警', '袖带压力过高',       2, 0,   NULL, 2, 0),
  ('nibp_press_overtime',   '血压报警', '袖带加压超时',       1, 0,   NULL, 1, 0),
  ('nibp_wrong_five',       '血压报警', '血压模块错误',       1, 0,   NULL, 1, 0),
  ('nibp_sbp_high',         '血压报警', '收缩压过高',         2, 0,   NULL, 2, 0),
  ('nibp_sbp_low',          '血压报警', '收缩压过低',         2, 0,   NULL, 2, 0),
  ('nibp_dbp_high',         '血压报警', '舒张压过高',         2, 0,   NULL, 2, 0),
  ('nibp_dbp_low',          '血压报警', '舒张压过低',         2, 0,   NULL, 2, 0),
  ('nibp_mbp_high',         '血压报警', '平均压过高',         2, 0,   NULL, 2, 0),
  ('nibp_mbp_low',          '血压报警', '平均压过低',         2, 0,   NULL, 2, 0),
  -- raised by the station itself
  ('machine_disconnected',  '设备报警', '监护仪断开连接',     3, 0,   NULL, 3, 0),
  ('doc_overtime',          '系统报警', '监护时间超过48小时', 1, 0,   NULL, 1, 0);

-- ---------------------------------------------------------------------------
-- System settings (values in seconds). AutoBeginTime 0 switches automatic
-- start of a recording off; AutoStopTime 120 stops a recording whose bed has
-- sent nothing for 120 s (150 cycles of 0.8 s). Never set AutoStopTime to 0:
-- a bed would be dropped on every status pass.
-- ---------------------------------------------------------------------------
INSERT IGNORE INTO sys_config (definition, `value`, description) VALUES
  ('AutoBeginTime', '0',   '自动开始监护时间(秒,0为不自动开始)'),
  ('AutoStopTime',  '120', '子机掉线后自动停止监护时间(秒)');

-- ---------------------------------------------------------------------------
-- Restart and reboot schedule. Both restart modes and both reboot switches
-- are off; the watch service is not installed automatically. The server only
-- updates these rows, so all twelve must exist.
-- ---------------------------------------------------------------------------
INSERT IGNORE INTO startup_config (definition, `value`) VALUES
  ('Interval',        '7'),
  ('condition',       '0'),
  ('Circle',          '7'),
  ('restartTime',     '03:00:00'),
  ('restartMode',     '0'),
  ('AutostartMoitor', '0'),
  ('IntervalSys',     '7'),
  ('conditionSys',    '0'),
  ('CircleSys',       '7'),
  ('restartSysTime',  '03:00:00'),
  ('restartSysMode',  '0'),
  ('startupTime',     '');

-- ---------------------------------------------------------------------------
-- Id counters, one per table (max_id = last id handed out). Patients start
-- above the placeholder 1000, device groups above 1000, events above the
-- seeded dictionary, users and roles above the administrator.
-- ---------------------------------------------------------------------------
INSERT IGNORE INTO sys_id_create (table_name, max_id) VALUES
  ('sys_user', 1),
  ('sys_role', 1),
  ('sys_role_action', 23),
  ('sys_role_device', 0),
  ('sys_role_report', 0),
  ('sys_action', 123),
  ('sys_device', 0),
  ('sys_report', 0),
  ('sys_update_file', 0),
  ('patient', 1000),
  ('document', 0),
  ('document_data', 0),
  ('sys_id_create', 0),
  ('document_warn', 0),
  ('document_bp_list', 0),
  ('dic_event', 108),
  ('document_event', 0),
  ('document_analyse_event', 0),
  ('document_base_analyse', 0),
  ('dic_hospital', 0),
  ('dic_warn', 0),
  ('dic_device_group', 1000),
  ('sys_layout_res', 0),
  ('sys_report_sql', 0),
  ('sys_report_params', 0),
  ('sys_config', 0),
  ('graph_partogram', 0),
  ('graph_partogram_time', 0),
  ('graph_partogram_point', 0),
  ('graph_beouthospital', 0),
  ('graph_beinhospital', 0),
  ('graph_beinhospital_disease', 0),
  ('graph_beinhospital_gestation', 0),
  ('graph_caesareanbirth', 0),
  ('graph_fetus', 0),
  ('graph_childbirth', 0),
  ('doctor', 0),
  ('dispatch', 0),
  ('document_three_analyse', 0),
  ('param_document', 0),
  ('param_data', 0),
  ('param_bp_list', 0),
  ('param_doc_id', 0),
  ('param_p_id', 0),
  ('param_dic_warn', 0),
  ('param_warn', 0),
  ('startup_config', 0),
  ('remote_document_not_patient', 0),
  ('document_not_uploaded', 0),
  ('sys_log', 0);

-- A database seeded before more actions came keeps its counters above the
-- seeded ids, so that the next id handed out is free.
UPDATE sys_id_create SET max_id = GREATEST(max_id, 123) WHERE table_name = 'sys_action';
UPDATE sys_id_create SET max_id = GREATEST(max_id, 23) WHERE table_name = 'sys_role_action';
UPDATE sys_id_create SET max_id = GREATEST(max_id, 139) WHERE table_name = 'sys_action';
UPDATE sys_id_create SET max_id = GREATEST(max_id, 33) WHERE table_name = 'sys_role_action';
UPDATE sys_id_create SET max_id = GREATEST(max_id, 140) WHERE table_name = 'sys_action';
UPDATE sys_id_create SET max_id = GREATEST(max_id, 34) WHERE table_name = 'sys_role_action';
UPDATE sys_id_create SET max_id = GREATEST(max_id, 141) WHERE table_name = 'sys_action';
UPDATE sys_id_create SET max_id = GREATEST(max_id, 35) WHERE table_name = 'sys_role_action';
