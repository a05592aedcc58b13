-- Demo beds for scripts/run: beds 1 to 8 of the scripted monitor in the
-- default device group, granted to the administrator's role. The product
-- seed keeps no devices; running this again changes nothing.
INSERT IGNORE INTO sys_device (sys_id, bed_no, `name`, hospital_bed_no, fhr_num, stop_minutes, group_sysid, deleted)
VALUES
  (1, '1', '1床', '1', '1', '0', 1, 0),
  (2, '2', '2床', '2', '1', '0', 1, 0),
  (3, '3', '3床', '3', '1', '0', 1, 0),
  (4, '4', '4床', '4', '1', '0', 1, 0),
  (5, '5', '5床', '5', '1', '0', 1, 0),
  (6, '6', '6床', '6', '1', '0', 1, 0),
  (7, '7', '7床', '7', '1', '0', 1, 0),
  (8, '8', '8床', '8', '1', '0', 1, 0);

INSERT IGNORE INTO sys_role_device (role_sysid, device_sysid)
VALUES (1, 1), (1, 2), (1, 3), (1, 4), (1, 5), (1, 6), (1, 7), (1, 8);

-- The id counter stays past the demo rows.
UPDATE sys_id_create SET max_id = GREATEST(max_id, 8) WHERE table_name = 'sys_device';
UPDATE sys_id_create SET max_id = GREATEST(max_id, 8) WHERE table_name = 'sys_role_device';
