/*
 * code_texts.js - what each message of the core means, in Chinese, by the
 * name of its code (vorlaxe_code_name, the "codes" table of the module's
 * vorlaxe_web_layout()). The Chinese page shows it under the exact English
 * text the tool prints; the English page shows the text alone, which says
 * it already. A new code of core/vorlaxe.h needs its row here: the page
 * test fails for a code of the module without one.
 */
'use strict';

const CODE_TEXTS = {
  zh: {
    /* Fatal: options */
    VORLAXE_E_USAGE: '选项无法识别、缺少值或互相冲突：工具打印用法说明，不做转换。',
    VORLAXE_E_CHECK_METHOD_LIST: '-d：列出校验方法及其值的大小，不做转换。',
    VORLAXE_E_OPTION_HEX: '某个选项的十六进制值无法读取（不是十六进制数字，或超过 32 位）。',
    VORLAXE_E_OPTION_DECIMAL: '某个选项的十进制值无法读取（不是数字，或超过 32 位）。',
    VORLAXE_E_OPTION_BOOLEAN: '这个值只能是 t（是）或 f（否），如 -C 的输入反转和输出反转。',
    VORLAXE_E_CRC_PARAMETERS:
      'CRC 参数（-C）需要先选择 CRC 方法（-k 2、3 或 4）；常用参数见 CRC list.txt。',
    VORLAXE_E_MAX_LENGTH: '长度（-l）超过上限 800000（十六进制，8 MiB）。',
    /* Fatal: files and the run */
    VORLAXE_E_FILENAME_LENGTH: '文件名超过 260 个字符。',
    VORLAXE_E_INPUT_UNOPENABLE: '无法打开输入文件（不存在、没有读取权限或不是普通文件）。',
    VORLAXE_E_OUTPUT_UNOPENABLE: '无法创建或打开输出文件。',
    VORLAXE_E_SAME_FILE: '输出文件名与输入文件名相同，工具不会覆盖输入文件：请用 -e 换一个扩展名。',
    VORLAXE_E_FLOOR_CEILING: '下限地址（-t）高于上限地址（-T），没有任何数据可以保留。',
    VORLAXE_E_IMAGE_PAST_TOP: '从起始地址起的映像长度（-l）会越过地址 FFFFFFFF。',
    VORLAXE_E_START_ABOVE_DATA: '起始地址（-s）高于最高的数据地址，映像中不会有任何数据。',
    VORLAXE_E_OUT_OF_MEMORY: '内存不足，无法完成转换。',
    VORLAXE_E_OUTPUT_WRITE: '写入输出文件失败（例如磁盘已满）。',
    VORLAXE_E_READ_ERROR: '读取输入文件时出错。',
    VORLAXE_E_WORD_ADDRESS: '按字计数的地址（-a）换算成字节偏移后超过 32 位。',
    VORLAXE_E_STDOUT_WRITE: '无法写入标准输出。',
    VORLAXE_E_STRAY_ARGUMENT: '严格模式：有一个参数既不是选项，也不是某个选项的值。',
    VORLAXE_E_UNKNOWN_CRC: '--crc 的 CRC 名称未知；消息列出了最接近的几个名称。',
    VORLAXE_E_INPUT_CHANGED: '读取期间输入文件被修改：两遍读到的内容不同，转换作废。',
    /* Warnings: prompts */
    VORLAXE_W_INPUT_PROMPT: '无法打开输入文件，工具请求输入新的文件名（命令行没有 -b 时）。',
    VORLAXE_W_OUTPUT_PROMPT: '无法打开输出文件，工具请求输入新的文件名（命令行没有 -b 时）。',
    /* Errors: the image is written, the status is 1 */
    VORLAXE_E_MALFORMED_LINE: '这一行不是有效的 HEX 记录（如缺少冒号或长度不对），已跳过。',
    VORLAXE_E_MALFORMED_DATA: '这一行的数据字节不是有效的十六进制数字，或比记录的字节数短。',
    VORLAXE_E_RECORD_CHECKSUM: '这条记录的校验和不对（-c）；消息给出了正确的值。',
    VORLAXE_E_CHECKSUM_SUMMARY: '输入中至少有一条记录的校验和错误（-c）。',
    VORLAXE_E_IGNORED_SEGMENT: '文件先用了扩展线性地址记录（04），这条扩展段地址记录（02）被忽略。',
    VORLAXE_E_IGNORED_LINEAR: '文件先用了扩展段地址记录（02），这条扩展线性地址记录（04）被忽略。',
    VORLAXE_E_FORCE_NO_SIZE: '这个校验方法（-k）没有给强制值（-F）规定大小，值没有写入。',
    VORLAXE_E_CHECK_NO_METHOD: '-k 的值不对应任何校验方法（0 到 5），校验值没有写入。',
    VORLAXE_E_CHECK_OUTSIDE: '校验值或强制值的地址不在映像内，没有写入：请用长度给它留出位置。',
    VORLAXE_E_FORCE_TOO_WIDE: '强制值（-F）超出这个方法的位数，没有写入。',
    VORLAXE_E_OVERLAP: '严格模式：这一行写入了前面某一行已写过的地址。',
    VORLAXE_E_UNKNOWN_TYPE: '严格模式：未知的记录类型（有效的是 00 到 05）。',
    VORLAXE_E_BYTE_DROPPED: '严格模式：按字交换（-w）时这一行多出一个不成对的字节，被丢弃。',
    VORLAXE_E_COUNT_FOR_TYPE: '严格模式：这种记录类型的字节数不对（如 02、04 记录应为 2 个字节）。',
    VORLAXE_E_NO_DATA: '严格模式：输入中没有任何数据记录。',
    VORLAXE_E_CHECK_OVER_DATA: '映像最后几个字节（--crc-at-end 的位置）已有数据，校验值没有写入。',
    /* Warnings: the run goes on */
    VORLAXE_W_OVERLAP: '有记录写入了已有数据的地址（每个字节报告一次），后写的数据生效。',
    VORLAXE_W_RECORD_SKIPPED: '这条数据记录在映像范围（起始地址、长度、上下限地址）之外，被跳过。',
    VORLAXE_W_EMPTY_RECORD: '字节数为 0 的数据记录，被忽略。',
    VORLAXE_W_UNKNOWN_TYPE: '未知的记录类型，这条记录被忽略。',
    VORLAXE_W_NO_DATA: '输入中没有任何数据记录。',
    VORLAXE_W_BYTE_DROPPED: '按字交换（-w）时这一行多出一个不成对的字节，被丢弃。',
    VORLAXE_W_OVERLAP_PAIR:
      '合并时两条记录写入了同一段地址（同一文件内或两个文件之间）：信息给出两处的文件名和行号，后写的数据生效。',
    /* Trace (-v) */
    VORLAXE_T_END_OF_FILE: '跟踪（-v）：读到文件结束记录（01）。',
    VORLAXE_T_SEGMENT: '跟踪（-v）：扩展段地址记录（02）及其值。',
    VORLAXE_T_START_SEGMENT: '跟踪（-v）：起始段地址记录（03），转换不使用它。',
    VORLAXE_T_LINEAR: '跟踪（-v）：扩展线性地址记录（04）及其值。',
    VORLAXE_T_START_LINEAR: '跟踪（-v）：起始线性地址记录（05），转换不使用它。',
    VORLAXE_T_UNKNOWN_TYPE: '跟踪（-v）：未知的记录类型及其位置。',
    VORLAXE_T_PHYSICAL_ADDRESS: '跟踪（-v）：一条数据记录的物理地址。',
    VORLAXE_T_BELOW_FLOOR: '跟踪（-v）：低于下限地址（-t）的数据被丢弃。',
    VORLAXE_T_ABOVE_CEILING: '跟踪（-v）：高于上限地址（-T）的数据被丢弃。',
    VORLAXE_T_HIGHEST: '跟踪（-v）：第一遍找到的最高数据地址。',
  },
};

/* What a code means in the page's language; null where the page says
   nothing beside the tool's text. */
const codeText = (name) =>
  (name && CODE_TEXTS[state.language] && CODE_TEXTS[state.language][name]) || null;
