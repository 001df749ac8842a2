<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TForm1</name>
    <message>
        <source>Quillane</source>
        <translation>Quillane</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>抠图</source>
        <translation>Cut out</translation>
    </message>
    <message>
        <source>选择模式</source>
        <translation>Marking</translation>
    </message>
    <message>
        <source>线段</source>
        <translation>Strokes</translation>
    </message>
    <message>
        <source>矩形</source>
        <translation>Boxes</translation>
    </message>
    <message>
        <source>显示选区</source>
        <translation>Show selection</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>反选</source>
        <translation>Invert</translation>
    </message>
    <message>
        <source>填充背景</source>
        <translation>Fill</translation>
    </message>
    <message>
        <source>选择颜色:</source>
        <translation>Colour:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>透明度:255</source>
        <translation>Opacity: 255</translation>
    </message>
    <message>
        <source>羽化:2</source>
        <translation>Feather: 2</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>替换背景</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>加载背景</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>合并</source>
        <translation>Merge</translation>
    </message>
    <message>
        <source>模糊背景</source>
        <translation>Blur</translation>
    </message>
    <message>
        <source>强度:1</source>
        <translation>Strength: 1</translation>
    </message>
    <message>
        <source>去背景</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>显示比例：</source>
        <translation>Zoom:</translation>
    </message>
    <message>
        <source>提示：</source>
        <translation>Hint:</translation>
    </message>
    <message>
        <source>Power by Orravine</source>
        <translation>Power by Orravine</translation>
    </message>
    <message>
        <source>正在进行预处理，可能需要几秒钟，请耐心等待。。。。</source>
        <translation>Preparing the picture, this may take a few seconds...</translation>
    </message>
    <message>
        <source>按住左键拖动选择前景，按住右键拖动选择背景，按住Ctrl键盘再选择可防止立即计算。</source>
        <translation>Drag with the left button over the object and with the right button over the background; hold Ctrl to mark without computing at once.</translation>
    </message>
    <message>
        <source>正在计算选区，请耐心等待。。。。</source>
        <translation>Computing the selection, please wait...</translation>
    </message>
    <message>
        <source>已显示预估选区（浅色轮廓），正在计算精确选区……</source>
        <translation>A provisional selection is shown (light outline); computing the exact selection...</translation>
    </message>
    <message>
        <source>处理完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>内存不足，无法计算选区，之前的选区保持不变。</source>
        <translation>Out of memory: the selection could not be computed; the previous one is kept.</translation>
    </message>
    <message>
        <source>请先打开一幅图像。</source>
        <translation>Open a picture first.</translation>
    </message>
    <message>
        <source>正在处理，请耐心等待。。。。</source>
        <translation>Working, please wait...</translation>
    </message>
    <message>
        <source>不保存</source>
        <translation>Don't save</translation>
    </message>
    <message>
        <source>保存图像 (Ctrl+S)</source>
        <translation>Save the picture (Ctrl+S)</translation>
    </message>
    <message>
        <source>内存不足。</source>
        <translation>out of memory.</translation>
    </message>
    <message>
        <source>内存不足，无法完成处理。</source>
        <translation>Out of memory: the work could not be done.</translation>
    </message>
    <message>
        <source>前景对象的透明度</source>
        <translation>Opacity of the object</translation>
    </message>
    <message>
        <source>去掉背景，使其透明</source>
        <translation>Remove the background, making it transparent</translation>
    </message>
    <message>
        <source>反选 (可用 Ctrl+Z 撤销；Ctrl+Y 或 Ctrl+Shift+Z 重做)</source>
        <translation>Invert the selection (undo with Ctrl+Z; redo with Ctrl+Y or Ctrl+Shift+Z)</translation>
    </message>
    <message>
        <source>取消，回到原图</source>
        <translation>Cancel, back to the picture</translation>
    </message>
    <message>
        <source>取消，恢复原图</source>
        <translation>Cancel, restore the picture</translation>
    </message>
    <message>
        <source>图像未经预处理，无法计算选区。</source>
        <translation>The picture was not prepared: no selection can be computed.</translation>
    </message>
    <message>
        <source>图像没有像素。</source>
        <translation>the picture has no pixels.</translation>
    </message>
    <message>
        <source>处理结果还没有保存。要先保存吗？</source>
        <translation>The result has not been saved. Save it first?</translation>
    </message>
    <message>
        <source>已保存到 %1</source>
        <translation>Saved to %1</translation>
    </message>
    <message>
        <source>强度:%1</source>
        <translation>Strength: %1</translation>
    </message>
    <message>
        <source>打开图像 (Ctrl+O)，也可把图像文件拖到窗口上</source>
        <translation>Open a picture (Ctrl+O), or drop a picture file on the window</translation>
    </message>
    <message>
        <source>打开项目主页</source>
        <translation>Open the project's home page</translation>
    </message>
    <message>
        <source>把对象和背景合并为一幅图像</source>
        <translation>Merge the object and the background into one picture</translation>
    </message>
    <message>
        <source>拖出矩形标记</source>
        <translation>Mark by dragging rectangles</translation>
    </message>
    <message>
        <source>无法加载背景“%1”：%2</source>
        <translation>Cannot load the background “%1”: %2</translation>
    </message>
    <message>
        <source>无法打开图像“%1”：%2</source>
        <translation>Cannot open the picture “%1”: %2</translation>
    </message>
    <message>
        <source>无法预处理图像“%1”，不能计算选区。</source>
        <translation>Cannot prepare the picture “%1”: no selection can be computed.</translation>
    </message>
    <message>
        <source>显示或隐藏选区的轮廓</source>
        <translation>Show or hide the selection's outline</translation>
    </message>
    <message>
        <source>显示比例 (%1%)</source>
        <translation>Zoom (%1%)</translation>
    </message>
    <message>
        <source>模糊的强度</source>
        <translation>Strength of the blur</translation>
    </message>
    <message>
        <source>清除所有标记和选区（可用 Ctrl+Z 撤销）</source>
        <translation>Clear every mark and the selection (undo with Ctrl+Z)</translation>
    </message>
    <message>
        <source>用所选颜色填充背景</source>
        <translation>Fill the background with the colour</translation>
    </message>
    <message>
        <source>用画笔画线标记</source>
        <translation>Mark by painting strokes</translation>
    </message>
    <message>
        <source>画笔宽度（[ 变细，] 变粗）</source>
        <translation>Brush width ([ thinner, ] wider)</translation>
    </message>
    <message>
        <source>画笔：</source>
        <translation>Brush:</translation>
    </message>
    <message>
        <source>实时预览</source>
        <translation>Live preview</translation>
    </message>
    <message>
        <source>画线时选区随笔画更新，不必等到松开鼠标</source>
        <translation>The selection follows the stroke while it is drawn, before the button is released</translation>
    </message>
    <message>
        <source>羽化：%1</source>
        <translation>Feather: %1</translation>
    </message>
    <message>
        <source>背景的透明度</source>
        <translation>Opacity of the background</translation>
    </message>
    <message>
        <source>边缘羽化的宽度</source>
        <translation>Width of the feathered edge</translation>
    </message>
    <message>
        <source>还没有可保存的图像，请先打开一幅图像。</source>
        <translation>There is nothing to save yet: open a picture first.</translation>
    </message>
    <message>
        <source>选择填充颜色</source>
        <translation>Choose the fill colour</translation>
    </message>
    <message>
        <source>选择新的背景图像（也可把图像拖到此页上）</source>
        <translation>Choose a new background picture (or drop one on this page)</translation>
    </message>
    <message>
        <source>透明度：%1</source>
        <translation>Opacity: %1</translation>
    </message>
    <message>
        <source>左键拖动选择前景，右键拖动选择背景；中键或按住空格拖动可平移，滚轮缩放，Esc 取消正在画的笔画</source>
        <translation>Drag with the left button over the object, with the right button over the background; drag with the middle button or with Space held to pan, wheel to zoom, Esc to take back the stroke being drawn</translation>
    </message>
    <message>
        <source>显示比例（Ctrl+0 适合窗口，Ctrl+1 原始大小，Ctrl+加号 放大，Ctrl+减号 缩小）</source>
        <translation>Zoom (Ctrl+0 fits the window, Ctrl+1 actual size, Ctrl+plus zooms in, Ctrl+minus zooms out)</translation>
    </message>
    <message>
        <source>文件不存在。</source>
        <translation>the file does not exist.</translation>
    </message>
    <message>
        <source>没有读取该文件的权限。</source>
        <translation>no permission to read the file.</translation>
    </message>
    <message>
        <source>无法读取该文件。</source>
        <translation>the file cannot be read.</translation>
    </message>
    <message>
        <source>这是一个文件夹，不是图像文件。</source>
        <translation>this is a folder, not a picture file.</translation>
    </message>
    <message>
        <source>不是普通文件。</source>
        <translation>not a regular file.</translation>
    </message>
    <message>
        <source>文件是空的。</source>
        <translation>the file is empty.</translation>
    </message>
    <message>
        <source>图像尺寸过大。</source>
        <translation>the picture is too large.</translation>
    </message>
    <message>
        <source>文件已损坏或不完整。</source>
        <translation>the file is damaged or incomplete.</translation>
    </message>
    <message>
        <source>不是可识别的图像文件。</source>
        <translation>not a picture file this program knows.</translation>
    </message>
    <message>
        <source>无法保存：磁盘空间不足。</source>
        <translation>Cannot save: no space left on the device.</translation>
    </message>
    <message>
        <source>无法保存：写入文件失败。</source>
        <translation>Cannot save: writing the file failed.</translation>
    </message>
    <message>
        <source>无法保存：无法写入该文件。</source>
        <translation>Cannot save: the file cannot be written.</translation>
    </message>
    <message>
        <source>无法保存：不支持的文件类型。</source>
        <translation>Cannot save: unsupported file type.</translation>
    </message>
    <message>
        <source>无法保存：没有可保存的图像。</source>
        <translation>Cannot save: there is no picture to save.</translation>
    </message>
    <message>
        <source>无法保存：内存不足。</source>
        <translation>Cannot save: out of memory.</translation>
    </message>
    <message>
        <source>精修边缘</source>
        <translation>Refine edge</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>让选区的边界贴合图像的边缘，并给边缘柔和的透明度和干净的颜色</source>
        <translation>Fit the selection's border to the picture's edges, with soft transparency and clean colours along it</translation>
    </message>
    <message>
        <source>精修边缘的范围：边界两侧的像素数（最左为自动：随图像大小）</source>
        <translation>How far edge refinement reaches: pixels on each side of the border (leftmost is Auto: by the picture's size)</translation>
    </message>
    <message>
        <source>标记还没有保存。要先保存抠图吗？</source>
        <translation>The marks have not been saved. Save the cut-out first?</translation>
    </message>
    <message>
        <source>抠出的对象（透明背景）</source>
        <translation>The cut-out object (transparent background)</translation>
    </message>
    <message>
        <source>原图（不含标记）</source>
        <translation>The picture as opened (without marks)</translation>
    </message>
    <message>
        <source>黑白蒙版</source>
        <translation>Mask</translation>
    </message>
    <message>
        <source>选区蒙版（黑白）</source>
        <translation>The selection mask (black and white)</translation>
    </message>
    <message>
        <source>只有前景标记：再用右键（或按住 Alt 用左键）标出一些背景。</source>
        <translation>Only object marks: mark some background with the right button (or Alt and the left button).</translation>
    </message>
    <message>
        <source>只有背景标记：再用左键标出要抠出的对象。</source>
        <translation>Only background marks: mark the object with the left button.</translation>
    </message>
    <message>
        <source>图像的宽或高不到 3 像素，找不到边缘：选区只随标记划分。</source>
        <translation>The picture is less than 3 pixels wide or high, so it has no edges: the selection follows the marks alone.</translation>
    </message>
    <message>
        <source>显示：</source>
        <translation>Show:</translation>
    </message>
    <message>
        <source>选区轮廓</source>
        <translation>Outline</translation>
    </message>
    <message>
        <source>背景着色</source>
        <translation>Tinted</translation>
    </message>
    <message>
        <source>黑色背景</source>
        <translation>On black</translation>
    </message>
    <message>
        <source>白色背景</source>
        <translation>On white</translation>
    </message>
    <message>
        <source>透明背景</source>
        <translation>Checkerboard</translation>
    </message>
    <message>
        <source>选区的显示方式（V 键切换到下一种，Shift+V 上一种）</source>
        <translation>How the selection shows (V: the next look, Shift+V: the one before)</translation>
    </message>
    <message>
        <source>正在精修边缘……</source>
        <translation>Refining the edge…</translation>
    </message>
    <message>
        <source>柔边画笔</source>
        <translation>Soft brush</translation>
    </message>
    <message>
        <source>硬边画笔</source>
        <translation>Hard brush</translation>
    </message>
    <message>
        <source>在头发、毛发等柔软的边缘上涂抹，精修边缘在那里放宽（右键擦去涂抹）</source>
        <translation>Paint over soft edges such as hair and fur: the refined edge widens there (the right button wipes the paint off)</translation>
    </message>
    <message>
        <source>在清晰的边缘上涂抹，精修边缘在那里保持硬边（右键擦去涂抹）</source>
        <translation>Paint over sharp edges: the refined edge stays hard there (the right button wipes the paint off)</translation>
    </message>
    <message>
        <source>透明度蒙版（灰度，含柔和边缘）</source>
        <translation>Alpha matte (grey, with the soft edge)</translation>
    </message>
    <message>
        <source>仅相连部分</source>
        <translation>Linked only</translation>
    </message>
    <message>
        <source>选区只保留与前景标记相连的部分，去掉远处颜色相近的零散区域</source>
        <translation>Keep only the parts of the selection a foreground mark reaches: stray parts of similar colours far away are dropped</translation>
    </message>
</context>
<context>
    <name>io</name>
    <message>
        <source>JPEG 质量（0–100）：</source>
        <translation>JPEG quality (0–100):</translation>
    </message>
    <message>
        <source>LZW 无损压缩</source>
        <translation>LZW lossless compression</translation>
    </message>
    <message>
        <source>PNG 压缩级别（0–9）：</source>
        <translation>PNG compression level (0–9):</translation>
    </message>
    <message>
        <source>TIFF：</source>
        <translation>TIFF:</translation>
    </message>
    <message>
        <source>WebP 质量（0–100）：</source>
        <translation>WebP quality (0–100):</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>所有图像 (%1)</source>
        <translation>All pictures (%1)</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>无法预览</source>
        <translation>No preview</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>高级…</source>
        <translation>Advanced…</translation>
    </message>
    <message>
        <source>高级选项</source>
        <translation>Advanced options</translation>
    </message>
</context>
</TS>
