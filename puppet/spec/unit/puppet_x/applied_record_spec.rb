# frozen_string_literal: true

require 'spec_helper'
require 'base64'
require 'etc'
require 'json'
require 'tmpdir'
require 'timeout'
require 'puppet_x/cvclientcfg/applied_record'

describe PuppetX::Cvclientcfg::AppliedRecord, needs_utf8_tool: false do
  around(:each) do |example|
    Dir.mktmpdir do |folder|
      File.chmod(0o700, folder)
      @folder = folder
      example.run
    end
  end

  let(:path) { File.join(@folder, 'state', 'applied.json') }
  let(:declaration) { [{ 'position' => 1, 'key' => 'FILESYSTEM', 'shown' => 'FILESYSTEM', 'value' => 'STANDARD', 'does' => 'enables' }] }
  let(:entry) { { 'kdf' => 'scrypt', 'salt' => Base64.strict_encode64('s' * 16), 'hash' => Base64.strict_encode64('h' * 32), 'n' => 16_384, 'r' => 8, 'p' => 1 } }

  def place(text, mode: 0o600)
    FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
    File.write(path, text)
    File.chmod(mode, path)
  end

  # Opens, reads and closes, as a run that may write does; with preview, as
  # --noop does.
  def read(at = path, preview: false)
    described_class.open(at, preview: preview, &:read)
  end

  # The state of every file under the scratch folder.
  def files(base = @folder)
    Dir.glob('**/*', File::FNM_DOTMATCH, base: base).reject { |name| name.end_with?('.') }.sort.to_h do |name|
      full = File.join(base, name)
      stat = File.lstat(full)
      [name, [stat.mode, stat.uid, stat.size, stat.file? && stat.size < 1024 ? File.read(full) : nil]]
    end
  end

  # The run fails and leaves every file as it is; the lock it took before
  # reading may be new.
  def refused(pattern, preview: false)
    before = files
    expect { Timeout.timeout(5) { read(preview: preview) } }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, pattern)
    expect(unchanged_but_lock(before)).to eq(before)
  end

  def unchanged_but_lock(before, base = @folder)
    files(base).reject { |name, _| name.end_with?('applied.json.lock') && !before.key?(name) }
  end

  it 'reads nothing where there is no file and no folder' do
    expect(read).to be_nil
  end

  it "reads nothing where the record's folder is missing, whatever its parent holds under the record's name" do
    File.write(File.join(@folder, 'applied.json'), JSON.dump('format' => 2, 'declaration' => declaration, 'password' => nil))
    File.chmod(0o600, File.join(@folder, 'applied.json'))
    expect(read(preview: true)).to be_nil
  end

  it 'writes a record it reads back, closed to all but its owner whatever the umask' do
    old = File.umask(0)
    begin
      deep = File.join(@folder, 'a', 'b', 'applied.json')
      described_class.open(deep) { |record| record.write(declaration, nil) }
      expect(read(deep)).to eq('format' => 2, 'declaration' => declaration, 'password' => nil)
      expect(['a', 'a/b', 'a/b/applied.json', 'a/b/applied.json.lock'].map { |name| File.stat(File.join(@folder, name)).mode & 0o7777 })
        .to eq([0o700, 0o700, 0o600, 0o600])
      expect(Dir.children(File.join(@folder, 'a', 'b')).sort).to eq(['applied.json', 'applied.json.lock'])
    ensure
      File.umask(old)
    end
  end

  it "reads the collection's record, serialised its way" do
    place(JSON.dump('password' => entry.to_a.reverse.to_h, 'declaration' => declaration, 'format' => 2))
    expect(read['declaration']).to eq(declaration)
  end

  it 'counts an older record as nothing applied, and replaces it' do
    place(JSON.dump('format' => 1, 'declaration' => ['record 1: FILESYSTEM=STANDARD']))
    expect(read).to be_nil
    described_class.open(path) { |record| record.write(declaration, nil) }
    expect(read['format']).to eq(2)
  end

  describe 'the texts both engines judge alike (tests/contract/forged_records.json)' do
    Contract.table('forged_records.json')['cases'].each do |forged|
      it "gives #{forged['verdict']} for #{forged['name']}" do
        text = forged['text_base64'] ? Base64.strict_decode64(forged['text_base64']) : forged['text']
        place(text)
        case forged['verdict']
        when 'record' then expect(read).to be_a(Hash)
        when 'nothing_applied' then expect(read).to be_nil
        else refused(%r{applied_file #{Regexp.escape(path)} is not a record of cvclientcfg})
        end
      end
    end
  end

  it 'refuses a file larger than 8 MiB on its size, reading nothing of it' do
    FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
    File.open(path, 'w', 0o600) { |file| file.truncate(1 << 30) }
    reads = []
    allow_any_instance_of(File).to receive(:read).and_wrap_original do |original, *arguments|
      reads << original.receiver.path
      original.call(*arguments)
    end
    refused(%r{applied_file #{Regexp.escape(path)} is larger than 8388608 bytes})
    expect(reads.grep(%r{applied\.json\z})).to eq([])
  end

  it 'refuses a FIFO at once' do
    FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
    File.mkfifo(path, 0o600)
    refused(%r{is no regular file})
  end

  it 'refuses a folder' do
    FileUtils.mkdir_p(path, mode: 0o700)
    refused(%r{is no regular file})
  end

  ['a record', 'a folder'].each do |target|
    it "refuses a symbolic link to #{target}" do
      FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
      aim = File.join(@folder, 'aim')
      target == 'a folder' ? Dir.mkdir(aim, 0o700) : File.write(aim, JSON.dump('format' => 2, 'declaration' => []))
      File.symlink(aim, path)
      refused(%r{is a symbolic link})
    end
  end

  it 'follows a linked folder to the folder it names' do
    real = File.join(@folder, 'real')
    Dir.mkdir(real, 0o700)
    File.symlink('real', File.join(@folder, 'state'))
    described_class.open(path) { |record| record.write(declaration, nil) }
    expect(File.exist?(File.join(real, 'applied.json'))).to be(true)
    expect(read['declaration']).to eq(declaration)
  end

  it 'works through the folder it checked, when a link on the path is swapped after the check' do
    first = File.join(@folder, 'first')
    second = File.join(@folder, 'second')
    [first, second].each { |folder| Dir.mkdir(folder, 0o700) }
    File.symlink('first', File.join(@folder, 'state'))
    File.write(File.join(second, 'applied.json'), 'not ours')
    File.write(File.join(second, '.applied.json.tmp-left'), 'not ours')
    described_class.open(path) do |record|
      File.unlink(File.join(@folder, 'state'))
      File.symlink('second', File.join(@folder, 'state'))
      expect(record.read).to be_nil
      record.remove_leftovers
      record.write(declaration, nil)
      expect(record.read['declaration']).to eq(declaration)
    end
    expect(Dir.children(first).sort).to eq(['applied.json', 'applied.json.lock'])
    expect(Dir.children(second).sort).to eq(['.applied.json.tmp-left', 'applied.json'])
    described_class.open(File.join(first, 'applied.json')) { |record| record.remove }
    expect(Dir.children(first)).to eq(['applied.json.lock'])
    expect(File.read(File.join(second, 'applied.json'))).to eq('not ours')
  end

  {
    0o664 => 'others can write it', 0o662 => 'others can write it', 0o644 => nil, 0o400 => nil
  }.each do |mode, refusal|
    it "#{refusal ? 'refuses' : 'trusts'} a record of mode #{format('%04o', mode)}" do
      place(JSON.dump('format' => 2, 'declaration' => declaration, 'password' => nil), mode: mode)
      refusal ? refused(%r{not trusted: #{refusal}}) : expect(read['declaration']).to(eq(declaration))
    end
  end

  {
    0o770 => 'can be written by others', 0o777 => 'can be written by others', 0o755 => nil, 0o1777 => nil
  }.each do |mode, refusal|
    it "#{refusal ? 'refuses' : 'trusts'} a folder of mode #{format('%04o', mode)} of root's or its own" do
      place(JSON.dump('format' => 2, 'declaration' => declaration, 'password' => nil))
      File.chmod(mode, File.dirname(path))
      refusal ? refused(%r{the folder #{Regexp.escape(File.dirname(path))} #{refusal}}) : expect(read).not_to(be_nil)
    end
  end

  it 'refuses a folder higher up that others can write, also before making folders in it' do
    File.chmod(0o777, @folder)
    [true, false].each do |preview|
      expect { read(preview: preview) }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{the folder #{Regexp.escape(@folder)} can be written by others})
    end
    expect(File.exist?(File.dirname(path))).to be(false)
  end

  it 'fails, and leaves nothing of its own, where a folder stands at the path' do
    FileUtils.mkdir_p(File.join(path, 'inside'), mode: 0o700)
    opened = described_class.open(path)
    expect { opened.write(declaration, nil) }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{cannot write applied_file})
    expect { opened.remove }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{cannot remove applied_file})
    opened.close
    expect(Dir.children(File.dirname(path)).sort).to eq(['applied.json', 'applied.json.lock'])
  end

  it 'removes the record, and a record that is not there' do
    described_class.open(path) do |record|
      record.write(declaration, nil)
      record.remove
      expect(File.exist?(path)).to be(false)
      expect { record.remove }.not_to raise_error
    end
  end

  it "removes what a run that died left, and only that: regular files named .<record name>.tmp-*" do
    FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
    left = ['.applied.json.tmp-Xq3v9a', '.applied.json.tmp-']
    kept = ['.applied.json.tmpX', 'applied.json.tmp-x', '.other.json.tmp-x']
    (left + kept).each { |name| File.write(File.join(File.dirname(path), name), '') }
    Dir.mkdir(File.join(File.dirname(path), '.applied.json.tmp-folder'))
    described_class.open(path, &:remove_leftovers)
    expect(Dir.children(File.dirname(path)).sort).to eq((kept + ['.applied.json.tmp-folder', 'applied.json.lock']).sort)
  end

  it 'writes its temporary file as .<record name>.tmp-<random>, mode 0600' do
    names = []
    allow(File).to receive(:rename).and_wrap_original do |rename, from, to|
      names << File.basename(from)
      expect(File.stat(from).mode & 0o7777).to eq(0o600)
      rename.call(from, to)
    end
    described_class.open(path) { |record| 2.times { record.write(declaration, nil) } }
    expect(names).to all(match(%r{\A\.applied\.json\.tmp-[A-Za-z0-9]+\z}))
    expect(names.uniq.size).to eq(2)
  end

  describe 'a preview (--noop)' do
    it 'makes nothing: no folder, no lock' do
      expect(read(preview: true)).to be_nil
      FileUtils.mkdir_p(File.dirname(path), mode: 0o700)
      expect(read(preview: true)).to be_nil
      expect(Dir.children(File.dirname(path))).to eq([])
      expect { described_class.open(path, preview: true, &:remove_leftovers) }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{preview})
    end

    it 'takes the lock shared where it exists' do
      described_class.open(path) { |record| record.write(declaration, nil) }
      File.open("#{path}.lock") do |other|
        other.flock(File::LOCK_SH)
        expect(Timeout.timeout(5) { read(preview: true)['declaration'] }).to eq(declaration)
      end
      described_class.open(path, preview: true) do |record|
        File.open("#{path}.lock") do |other|
          expect(other.flock(File::LOCK_EX | File::LOCK_NB)).to be(false)
          expect(other.flock(File::LOCK_SH | File::LOCK_NB)).to eq(0)
        end
        expect(record.lock).not_to be_nil
      end
    end
  end

  describe 'the lock' do
    it 'is a file of its own beside the record, 0600, held until the record is closed' do
      lock = "#{path}.lock"
      described_class.open(path) do
        expect(File.stat(lock).mode & 0o7777).to eq(0o600)
        File.open(lock) { |other| expect(other.flock(File::LOCK_EX | File::LOCK_NB)).to be(false) }
      end
      File.open(lock) { |other| expect(other.flock(File::LOCK_EX | File::LOCK_NB)).to eq(0) }
    end

    [false, true].each do |preview|
      it "is held before the record is read, waiting for a run that holds it#{preview ? ' (a preview too)' : ''}" do
        place(JSON.dump('format' => 2, 'declaration' => [], 'password' => nil))
        holder = File.open("#{path}.lock", File::RDWR | File::CREAT, 0o600)
        holder.flock(File::LOCK_EX)
        waiter = Thread.new { read(preview: preview) }
        Locks.wait_until('the run waits for the lock', stop: -> { !waiter.alive? }) { Locks.waiter?("#{path}.lock") }
        # What the holder writes is what the waiter reads.
        place(JSON.dump('format' => 2, 'declaration' => declaration, 'password' => nil))
        holder.close
        expect(Timeout.timeout(5) { waiter.value['declaration'] }).to eq(declaration)
      end
    end

    {
      'a FIFO' => ->(lock) { File.mkfifo(lock, 0o600) },
      'a folder' => ->(lock) { Dir.mkdir(lock, 0o700) },
      'a symbolic link' => ->(lock) { File.symlink('elsewhere', lock) },
      'a file that others can write' => ->(lock) { File.write(lock, '').then { File.chmod(0o666, lock) } },
      'a file that the group can write' => ->(lock) { File.write(lock, '').then { File.chmod(0o620, lock) } },
    }.each do |what, make|
      [false, true].each do |preview|
        it "refuses #{what} at its place, also where the record is in sync#{preview ? ' (a preview)' : ''}" do
          place(JSON.dump('format' => 2, 'declaration' => declaration, 'password' => nil))
          make.call("#{path}.lock")
          refused(%r{the lock #{Regexp.escape(path)}\.lock}, preview: preview)
          expect(File.exist?(File.join(File.dirname(path), 'elsewhere'))).to be(false)
        end
      end
    end
  end

  # The places both engines judge alike (tests/contract/trust_cases.json),
  # for root and, in a process of its own, for an unprivileged user; a case
  # whose owners this user cannot arrange is skipped.
  describe 'the places both engines judge alike (tests/contract/trust_cases.json)' do
    table = Contract.table('trust_cases.json')
    users = Process.euid.zero? ? { 'root' => 0, 'an unprivileged user' => Etc.getpwnam('nobody').uid } : { 'this user' => Process.euid }

    # One run as the user: it reads, removes what a run left, removes and
    # writes the record, and reads it back; [what it read, what it read
    # back], or the AppliedFileError's message raised again. For another
    # user, a program of its own (exec'd, so that /proc/self/fd is its own).
    RUN = <<~RUBY
      require 'json'
      require 'puppet_x/cvclientcfg/applied_record'
      path, declaration = ARGV[0], JSON.parse(ARGV[1])
      outcome = begin
        PuppetX::Cvclientcfg::AppliedRecord.open(path) do |record|
          had = record.read
          record.remove_leftovers
          record.remove
          record.write(declaration, nil)
          ['value', [had && had['declaration'], record.read['declaration']]]
        end
      rescue PuppetX::Cvclientcfg::AppliedFileError => e
        ['refused', e.message]
      end
      print JSON.dump(outcome)
    RUBY

    # Whether the process pid waits in the kernel for the other end of a
    # FIFO (an open without O_NONBLOCK), as /proc tells, until done; it then
    # opens that end of each of fifos, so that the process goes on and its
    # test fails at once instead of waiting for ever.
    def watch_fifos(pid, fifos, done)
      Thread.new do
        waited = false
        until fifos.empty? || done.closed?
          waiting = begin
            File.read("/proc/#{pid}/wchan") == 'wait_for_partner'
          rescue SystemCallError
            break # the process has ended
          end
          if waiting
            waited = true
            fifos.each do |fifo|
              File.open(fifo, File::WRONLY | File::NONBLOCK, &:close)
            rescue SystemCallError
              nil # not the FIFO it waits on
            end
          end
          sleep 0.01
        end
        waited
      end
    end

    def run_as(uid, at, fifos: [])
      # The module's code where the user can read it: the tests may run in a
      # folder closed to all but root.
      lib = File.join(@folder, 'lib')
      FileUtils.cp_r(File.expand_path('../../../lib', __dir__), lib) unless File.exist?(lib)
      FileUtils.chmod_R('a+rX', lib)
      reader, writer = IO.pipe
      child = fork do
        reader.close
        Process::GID.change_privilege(Etc.getpwuid(uid).gid) unless uid == Process.euid
        Process::UID.change_privilege(uid) unless uid == Process.euid
        exec('ruby', '-I', lib, '-e', RUN, at, JSON.dump(declaration), out: writer, chdir: '/')
      end
      writer.close
      done = Queue.new
      watch = watch_fifos(child, fifos, done)
      text = reader.read
      Process.wait(child)
      done.close
      reader.close
      raise 'the run waited for the other end of a FIFO on the record\'s path' if watch.value
      outcome = JSON.parse(text)
      raise PuppetX::Cvclientcfg::AppliedFileError, outcome[1] if outcome[0] == 'refused'
      outcome[1]
    end

    # The texts of forged_records.json too, where they belong to the user.
    users.reject { |_, uid| uid == Process.euid }.each do |who, uid|
      Contract.table('forged_records.json')['cases'].each do |forged|
        it "gives #{forged['verdict']} for #{forged['name']}, as #{who}" do
          File.chmod(0o755, @folder)
          scratch = File.join(@folder, 'scratch')
          FileUtils.mkdir_p(File.join(scratch, 'state'), mode: 0o700)
          at = File.join(scratch, 'state', 'applied.json')
          File.binwrite(at, forged['text_base64'] ? Base64.strict_decode64(forged['text_base64']) : forged['text'])
          File.chmod(0o600, at)
          FileUtils.chown_R(uid, nil, scratch)
          before = files(scratch)
          case forged['verdict']
          when 'record' then expect(run_as(uid, at).first).to eq([])
          when 'nothing_applied' then expect(run_as(uid, at).first).to be_nil
          else
            expect { run_as(uid, at) }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{is not a record of cvclientcfg})
            expect(unchanged_but_lock(before, scratch)).to eq(before)
          end
        end
      end
    end

    users.each do |who, uid|
      table['cases'].each do |place_case|
        it "#{place_case['verdict'] == 'trusted' ? 'trusts' : 'refuses'} #{place_case['name']}, as #{who}" do
          owners = { 'self' => uid, 'root' => 0, 'other' => uid == 1 ? 2 : 1 }
          needed = place_case['arrange'].map { |step| owners[step['owner']] }.uniq
          skip "cannot give files to #{needed.inspect} as uid #{Process.euid}" unless Process.euid.zero? || needed.all?(Process.euid)
          scratch = File.join(@folder, 'scratch')
          File.chmod(0o755, @folder) # root's, closed to writes: the user opens it and reaches its scratch folder
          Dir.mkdir(scratch, 0o700)
          File.chown(uid, nil, scratch)
          record_text = JSON.dump('format' => 2, 'declaration' => declaration, 'password' => nil)
          place_case['arrange'].each do |step|
            owner = owners[step['owner']]
            mode = step['mode'] && (step['mode'].to_i(8) | (step['sticky'] ? 0o1000 : 0))
            if step['folder']
              Dir.mkdir(File.join(scratch, step['folder']))
              at = File.join(scratch, step['folder'])
            elsif step['file']
              at = File.join(scratch, step['file'])
              File.open(at, 'w') do |file|
                if step['content'] == 'record'
                  # Padded with JSON white space to the size, if one is given.
                  file.write(record_text + (' ' * ((step['size'] || record_text.bytesize) - record_text.bytesize)))
                elsif step['size']
                  file.truncate(step['size'])
                else
                  file.write(step['content'])
                end
              end
            elsif step['fifo']
              at = File.join(scratch, step['fifo'])
              File.mkfifo(at)
            else
              at = File.join(scratch, step['link'])
              File.symlink(step['to'], at)
            end
            File.lchown(owner, nil, at)
            File.chmod(mode, at) if mode
          end
          at = File.join(scratch, table['record'])
          fifos = place_case['arrange'].filter_map { |step| File.join(scratch, step['fifo']) if step['fifo'] }
          before = files(scratch)
          if place_case['verdict'] == 'trusted'
            had, written = run_as(uid, at, fifos: fifos)
            expect(written).to eq(declaration)
            expect(had).to eq(declaration) if place_case['arrange'].any? { |step| step['content'] == 'record' }
          else
            expect { run_as(uid, at, fifos: fifos) }.to raise_error(PuppetX::Cvclientcfg::AppliedFileError, %r{#{Regexp.escape(table['record'].split('/').first)}})
            expect(unchanged_but_lock(before, scratch)).to eq(before)
          end
        end
      end
    end
  end
end
